#!/usr/bin/env bash
# build.rs for Windows targets, without a Windows Rust toolchain: the build
# script that cargo compiled for this machine is run as cargo would run it
# for a *-windows-gnu target, with MinGW-w64 compiling and archiving the
# real engine, and for a *-windows-msvc target with stand-ins for cl.exe and
# lib.exe that record their command lines (MSVC cannot run here).
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
cargo build --offline --quiet --manifest-path "$IDT_SOURCE_DIR/Cargo.toml"
script=$(ls -t "$CARGO_TARGET_DIR"/debug/build/include-doctest-*/build-script-* | grep -v '\.d$' | head -1)
status=0

# run_script OUT TARGET OPT_LEVEL VAR=VALUE...: runs the build script for
# TARGET (also the host: a proc macro is built for the host) into OUT, with
# more jobs than sources (each source compiled alone) unless VAR=VALUE sets
# NUM_JOBS.
run_script() {
  local out=$1 target=$2 opt=$3
  shift 3
  rm -rf "$out" && mkdir -p "$out"
  env -i PATH="$PATH" HOME="$HOME" CARGO_MANIFEST_DIR="$IDT_SOURCE_DIR" OUT_DIR="$out" \
    TARGET="$target" HOST="$target" OPT_LEVEL="$opt" DEBUG=false NUM_JOBS=64 RUSTC=rustc "$@" \
    "$script" >"$out/stdout" 2>"$out/stderr"
}

fail() { echo "FAIL: $*" >&2; status=1; }

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-ar >/dev/null; then
  gnu=$IDT_WORK_DIR/windows-gnu
  # Two jobs: the engine as two unity files, the POSIX and Windows files
  # compiled together.
  if ! run_script "$gnu" x86_64-pc-windows-gnu 2 \
      CXX=x86_64-w64-mingw32-g++-posix AR=x86_64-w64-mingw32-ar NUM_JOBS=2; then
    fail "windows-gnu: the build script failed:"; cat "$gnu/stderr" >&2
  else
    x86_64-w64-mingw32-nm "$gnu/libinclude_doctest_engine.a" >"$gnu/symbols"
    grep -q " T idt1_expand$" "$gnu/symbols" ||
      fail "windows-gnu: the .a archive does not define idt1_expand"
    grep -qx "cargo:rustc-link-lib=stdc++" "$gnu/stdout" ||
      fail "windows-gnu: stdc++ is not linked"
  fi
else
  echo "windows-gnu: skipped (no MinGW-w64: apt-get install g++-mingw-w64-x86-64-posix)"
fi

tools=$IDT_WORK_DIR/msvc-tools
mkdir -p "$tools"
# Each stand-in logs its arguments and creates the file it was told to.
cat >"$tools/cl.exe" <<'SH'
#!/usr/bin/env bash
echo "cl.exe $*" >>"$(dirname "$0")/log"
for a in "$@"; do case $a in /Fo*) : >"${a#/Fo}" ;; esac; done
SH
cat >"$tools/lib.exe" <<'SH'
#!/usr/bin/env bash
echo "lib.exe $*" >>"$(dirname "$0")/log"
for a in "$@"; do case $a in /OUT:*) : >"${a#/OUT:}" ;; esac; done
SH
chmod +x "$tools/cl.exe" "$tools/lib.exe"
sources=$(engine_sources | wc -l)
for opt in 0 3; do
  msvc=$IDT_WORK_DIR/windows-msvc-$opt
  rm -f "$tools/log"
  if ! PATH=$tools:$PATH run_script "$msvc" x86_64-pc-windows-msvc $opt; then
    fail "windows-msvc: the build script failed:"; cat "$msvc/stderr" >&2
    continue
  fi
  level=$([ $opt = 0 ] && echo /Od || echo /O2)
  compiles=$(grep -c "^cl.exe /nologo /std:c++20 /EHsc .* $level .* /c [^ ]*\.cpp /Fo[^ ]*\.obj$" "$tools/log" || true)
  [ "$compiles" = "$sources" ] ||
    fail "windows-msvc, OPT_LEVEL=$opt: expected $sources cl.exe compiles with $level:" "$(cat "$tools/log")"
  grep -q "^lib.exe /nologo /OUT:$msvc/include_doctest_engine.lib .*\.obj$" "$tools/log" ||
    fail "windows-msvc: lib.exe did not archive the objects:" "$(cat "$tools/log")"
  ! grep -q "^cargo:rustc-link-lib=\(stdc\|c\)++" "$msvc/stdout" ||
    fail "windows-msvc: a C++ runtime is linked by name"
done
rm -f "$tools/log"
msvc=$IDT_WORK_DIR/windows-msvc-unity
PATH=$tools:$PATH run_script "$msvc" x86_64-pc-windows-msvc 0 NUM_JOBS=2 ||
  fail "windows-msvc, two jobs: the build script failed:" "$(cat "$msvc/stderr")"
compiles=$(grep -c "^cl.exe .* /c [^ ]*unity_[^ ]*\.cpp /Fo[^ ]*\.obj$" "$tools/log" || true)
[ "$compiles" = 2 ] || fail "windows-msvc, two jobs: expected 2 unity compiles:" "$(cat "$tools/log")"

[ $status = 0 ] && echo "windows: the gnu archive and the msvc command lines as expected"
exit $status
