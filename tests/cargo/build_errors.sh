#!/usr/bin/env bash
# How the build script picks the compiler and its flags, and what it says when the
# compile cannot work: each row is one real `cargo build` of the crate. A
# failure must show the compiler's own words and the exact command line
# before the hint, and the hint must name the real cause.
source "$(dirname "$0")/common.sh"

triple=$(rustc -vV | sed -n 's/^host: //p')
under=${triple//[-.]/_}
manifest=$IDT_SOURCE_DIR/Cargo.toml
status=0
row=0

# check NAME OUTCOME ENV... -- TEXT...: builds with ENV (VAR=VALUE words)
# and expects OUTCOME (ok or fail) and each TEXT in the output, in order; a
# TEXT starting with ! must be absent.
check() {
  local name=$1 outcome=$2 out rest
  shift 2
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  row=$((row + 1))
  if out=$(env "${envs[@]}" CARGO_TARGET_DIR="$IDT_WORK_DIR/target-$row" \
      cargo build --offline --manifest-path "$manifest" 2>&1); then
    [ "$outcome" = ok ] || { echo "FAIL: $name: the build succeeded" >&2; status=1; return; }
  else
    [ "$outcome" = fail ] || { echo "FAIL: $name: the build failed:" >&2; echo "$out" >&2; status=1; return; }
  fi
  rest=$out
  for text in "$@"; do
    if [ "${text:0:1}" = "!" ]; then
      if grep -qF -- "${text:1}" <<<"$out"; then
        echo "FAIL: $name: the output has '${text:1}':" >&2; echo "$out" >&2; status=1
      fi
    elif [[ "$rest" == *"$text"* ]]; then
      rest=${rest#*"$text"}
    else
      echo "FAIL: $name: '$text' missing or out of order in:" >&2; echo "$out" >&2; status=1
      return
    fi
  done
}

# The compiler's error line for -march=bogus differs between g++ and clang,
# but both name the value.
check "a flag the compiler rejects" fail CXXFLAGS=-march=bogus -- \
  "the C++ engine failed to compile" "bogus" "command: " " -march=bogus -fno-lto -c " \
  "hint: the compiler builds the engine without the flags from CXXFLAGS" "\`-march=bogus\` is the cause" \
  "!does not compile C++20"
# Flags that C++20 takes but the engine's files do not: the failed file is
# compiled again without them, so the hint blames them, each quoted alone.
check "a flag the engine does not build with" fail CXXFLAGS=-fno-exceptions -- \
  "the C++ engine failed to compile" "command: " " -fno-exceptions -fno-lto -c " \
  "hint: the compiler builds the engine without the flags from CXXFLAGS" \
  "\`-fno-exceptions\` is the cause" "!please report it"
check "warnings made errors" fail "CXXFLAGS=-Werror -Wuseless-cast -Wold-style-cast" -- \
  "command: " "hint: " "one of \`-Werror\`, \`-Wuseless-cast\`, \`-Wold-style-cast\` is the cause"
# The same flag as one of CXX's own arguments is blamed on CXX.
check "an argument in CXX" fail "CXX=$CXX -fno-exceptions" -- \
  "command: " " -fno-exceptions -std=c++20 " \
  "hint: the compiler builds the engine without the arguments that CXX gives it" \
  "-fno-exceptions\` is the cause"
check "a dialect flag" fail CXXFLAGS=-std=c++17 -- \
  "error" "command: " " -std=c++17 " "hint: " "\`-std=c++17\` is the cause" \
  "-std=c++17 replaces the C++20 dialect" "!does not compile C++20"
check "no compiler" fail CXX=/nonexistent/c++ -- \
  "could not run the C++ compiler \`/nonexistent/c++\` (from CXX)" "command: /nonexistent/c++ " \
  "hint: " "g++ 11 or clang 13"
check "HOST_CXX before CXX" fail HOST_CXX=/nonexistent/host-c++ CXX=/nonexistent/c++ -- \
  "\`/nonexistent/host-c++\` (from HOST_CXX)"
check "CXX_<target> with underscores before HOST_CXX" fail \
  "CXX_$under=/nonexistent/target-c++" HOST_CXX=/nonexistent/host-c++ -- \
  "\`/nonexistent/target-c++\` (from CXX_$under)"
check "every flag variable, the most specific last" fail \
  CXXFLAGS=-DIDT_PLAIN HOST_CXXFLAGS=-DIDT_HOST "CXXFLAGS_$triple=-march=bogus" -- \
  "command: " " -DIDT_PLAIN -DIDT_HOST -march=bogus -fno-lto " \
  "the flags from CXXFLAGS, HOST_CXXFLAGS, CXXFLAGS_$triple"
check "an archiver that does not exist" fail AR=/nonexistent/ar -- \
  "could not run the archiver (from AR)" "command: /nonexistent/ar crs "
# A CXX or AR naming a file is the program, spaces and all, as with cc.
spaced="$IDT_WORK_DIR/with space"
mkdir -p "$spaced"
ln -sf "$(command -v "${CXX%% *}")" "$spaced/c++"
ln -sf "$(command -v ar)" "$spaced/ar"
check "paths with spaces" ok "CXX=$spaced/c++" "AR=$spaced/ar" --
# The compiler's warnings reach cargo's output; its notes do not. A macro
# defined twice on the command line draws a warning from g++ and clang alike.
check "compiler warnings passed on" ok "CXXFLAGS=-DIDT_TWICE=1 -DIDT_TWICE=2" -- \
  "IDT_TWICE" "redefined" "!note:"

# LTO objects cannot be linked by rustc's linker: the build warns, compiles
# without LTO, and the macro then loads and runs in a consumer crate.
consumer=$IDT_WORK_DIR/lto-consumer
new_crate "$consumer" lto_consumer
echo 'let x = 1; //' >"$consumer/ex.rs"
cat >"$consumer/src/lib.rs" <<'RS'
/// ```
#[doc = include_doctest::include_doctest!("ex.rs")]
/// ```
pub fn f() {}
RS
manifest=$consumer/Cargo.toml
check "-flto" ok CXXFLAGS=-flto -- "CXXFLAGS asks for LTO" "-fno-lto"
# A proc macro that is a dependency is built with the build-override
# profile, whose opt-level is 0 unless the user raises it.
check "OPT_LEVEL and DEBUG of the default profile" fail CXXFLAGS=-march=bogus \
  CARGO_PROFILE_DEV_BUILD_OVERRIDE_DEBUG=true -- "command: " " -O0 -g "
check "OPT_LEVEL from the build-override" fail CXXFLAGS=-march=bogus \
  CARGO_PROFILE_DEV_BUILD_OVERRIDE_OPT_LEVEL=3 CARGO_PROFILE_DEV_BUILD_OVERRIDE_DEBUG=false -- \
  "command: " " -O3 " "! -g "
manifest=$IDT_SOURCE_DIR/Cargo.toml

# At most NUM_JOBS compilers at once: a CXX wrapper records how many run.
counter=$IDT_WORK_DIR/jobs
cat >"$IDT_WORK_DIR/counting-cxx" <<SH
#!/usr/bin/env bash
(flock 9; n=\$((\$(cat "$counter/running") + 1)); echo \$n >"$counter/running"
 [ \$n -le \$(cat "$counter/max") ] || echo \$n >"$counter/max") 9>"$counter/lock"
for a in "\$@"; do case \$a in *.cpp) echo "\$a" >>"$counter/order" ;; esac; done
sleep 0.3
$CXX "\$@"; rc=\$?
(flock 9; echo \$((\$(cat "$counter/running") - 1)) >"$counter/running") 9>"$counter/lock"
exit \$rc
SH
chmod +x "$IDT_WORK_DIR/counting-cxx"
sources=$(engine_sources | wc -l)
for jobs in 1 3 5; do
  rm -rf "$counter" "$IDT_WORK_DIR/target-jobs"
  mkdir -p "$counter"
  echo 0 >"$counter/running"
  echo 0 >"$counter/max"
  CXX=$IDT_WORK_DIR/counting-cxx CARGO_TARGET_DIR=$IDT_WORK_DIR/target-jobs \
    cargo build --offline --quiet -j "$jobs" --manifest-path "$manifest"
  max=$(cat "$counter/max")
  # With fewer compilers than sources, the engine is as many unity files.
  compiles=$((jobs < sources ? jobs : sources))
  limit=$((jobs < compiles ? jobs : compiles))
  # Never more than the limit; with room for several, more than one (a
  # loaded machine may not overlap all of them).
  least=$((limit > 1 ? 2 : 1))
  if [ "$max" -gt "$limit" ] || [ "$max" -lt "$least" ]; then
    echo "FAIL: cargo build -j $jobs ran $max compilers at once, expected $least to $limit" >&2
    status=1
  fi
  if [ "$(wc -l <"$counter/order")" != "$compiles" ]; then
    echo "FAIL: cargo build -j $jobs compiled $(wc -l <"$counter/order") files, expected $compiles:" >&2
    cat "$counter/order" >&2
    status=1
  fi
  # One at a time, the engine is one unity file that includes every source
  # once, largest first (ties by path), so that a failure in the largest
  # shows first.
  if [ "$jobs" = 1 ]; then
    engine_sources |
      while read -r f; do echo "$(wc -c <"$f") $f"; done |
      LC_ALL=C sort -k1,1nr -k2,2 | cut -d' ' -f2- | sed 's/.*/#include "&"/' >"$counter/expected-order"
    if ! cmp -s "$counter/expected-order" "$(cat "$counter/order")"; then
      echo "FAIL: cargo build -j 1 did not compile one unity file of the sources, largest first:" >&2
      diff "$counter/expected-order" "$(cat "$counter/order")" >&2 || true
      status=1
    fi
  fi
done

[ $status = 0 ] && echo "build: $row cases as expected, NUM_JOBS honoured"
exit $status
