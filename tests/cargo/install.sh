#!/usr/bin/env bash
# The tool from cargo: `cargo install --path . --features cli` gives an
# include-doctest command that behaves as the CMake-built one, byte for
# byte and status for status; and a plain build of a crate that depends on
# the macro compiles none of the tool's C++ (a CXX wrapper logs every file
# given to the compiler).
source "$(dirname "$0")/common.sh"
cmake_tool=${INCLUDE_DOCTEST_TOOL:?the path of the include-doctest tool, set by ctest}
work=$IDT_WORK_DIR
status=0

cat >"$work/logging-cxx" <<SH
#!/usr/bin/env bash
# A unity file (fewer jobs than engine files) stands for the files it includes.
for a in "\$@"; do
  case \$a in
    */unity/*.cpp) sed -n 's/^#include "\(.*\)"\$/\1/p' "\$a" >>"$work/compiled" ;;
    *.cpp) echo "\$a" >>"$work/compiled" ;;
  esac
done
exec $CXX "\$@"
SH
chmod +x "$work/logging-cxx"
export CXX=$work/logging-cxx
# cargo sees the same CXX whatever the wrapper runs: build afresh.
rm -rf "$work/root" "$work/compiled" "$work/install-target" "$work/user-target"
CARGO_TARGET_DIR=$work/install-target cargo install --offline --quiet --path "$IDT_SOURCE_DIR" \
  --features cli --root "$work/root"
tool=$work/root/bin/include-doctest
grep -q '/tools/main\.cpp$' "$work/compiled" ||
  { echo "FAIL: the install did not compile tools/main.cpp through CXX" >&2; status=1; }

fixtures=$work/fixtures
rm -rf "$fixtures" && mkdir -p "$fixtures"
printf 'use std::fmt; //\n    indented();\n\tafter_tab(); //\nfn main() { //{\n    run();\n} //}\n"# not hidden"\n' \
  >"$fixtures/marked.rs"
printf 'caf\xc3\xa9 \xe2\x80\x83\r\nlast' >"$fixtures/bytes.rs"
printf 'bad \xff byte\n' >"$fixtures/invalid.rs"
# Each row: the arguments, run in $fixtures by both tools.
while IFS= read -r args; do
  eval "set -- $args"
  for side in want:"$cmake_tool" got:"$tool"; do
    (cd "$fixtures" && "${side#*:}" "$@" >"$work/${side%%:*}.out" 2>"$work/${side%%:*}.err" &&
      echo 0 >"$work/${side%%:*}.status" || echo $? >"$work/${side%%:*}.status")
  done
  for part in out err status; do
    cmp -s "$work/want.$part" "$work/got.$part" ||
      { echo "FAIL: include-doctest $args: the std$part differs from the CMake-built tool's" >&2
        diff <(od -c "$work/want.$part") <(od -c "$work/got.$part") >&2; status=1; }
  done
done <<'ROWS'
marked.rs
bytes.rs
--manifest-dir . marked.rs
--arg '"marked.rs"'
--arg 'not_a_literal'
invalid.rs
missing.rs
--version
--help
--bogus
ROWS

# A plain build of a dependent: none of the tool's C++, and the library
# carries no link arguments for the binary.
rm -f "$work/compiled"
user=$work/user
new_crate "$user" plain_user
echo 'let x = 1; //' >"$user/ex.rs"
echo 'pub const X: &str = include_doctest::include_doctest!("ex.rs");' >"$user/src/lib.rs"
CARGO_TARGET_DIR=$work/user-target cargo build --offline --quiet --manifest-path "$user/Cargo.toml"
if grep -E '/(src/native|tools)/' "$work/compiled"; then
  echo "FAIL: a plain build of a dependent compiled the tool's C++ (above)" >&2; status=1
fi
grep -q '/src/' "$work/compiled" || { echo "FAIL: the dependent's build compiled no engine" >&2; status=1; }
outputs=("$work"/user-target/debug/build/include-doctest-*/output)
if [ ! -f "${outputs[0]}" ]; then
  echo "FAIL: the dependent's build left no build-script output" >&2; status=1
elif grep -l 'rustc-link-arg-bins' "${outputs[@]}"; then
  echo "FAIL: a plain build links the tool's objects" >&2; status=1
fi

[ $status = 0 ] && echo "install: the cargo-installed tool matches the CMake-built one; a plain build compiles none of it"
exit $status
