#!/usr/bin/env bash
# scripts/demo.sh needs only cargo and a C++ compiler: it runs with cmake,
# ninja, clang and valgrind off PATH and apt-get refusing, shows the stack
# example next to its expansion and names the rendered page. Without a
# compiler it stops with what to install.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target TMPDIR=$work
# The compiler a user has: c++ from PATH, with no flags of the build tree.
unset CXX CXXFLAGS

# A PATH of everything on this one but the tools the demo must not need.
bin=$work/bin
rm -rf "$bin" && mkdir -p "$bin"
IFS=: read -ra dirs <<<"$PATH"
for dir in "${dirs[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in
      cmake | ctest | cpack | ninja | clang* | valgrind* | apt-get | apt) continue ;;
    esac
    if [ -f "$tool" ] && [ -x "$tool" ] && [ ! -e "$bin/$name" ]; then ln -s "$tool" "$bin/$name"; fi
  done
done
printf '#!/bin/sh\necho "apt-get must not be needed: apt-get $*" >&2\nexit 1\n' >"$bin/apt-get"
chmod +x "$bin/apt-get"

PATH=$bin bash "$IDT_SOURCE_DIR/scripts/demo.sh" >"$work/out" 2>&1 || {
  cat "$work/out"
  echo "FAIL: scripts/demo.sh failed without the test tools" >&2
  exit 1
}
for want in 'test result: ok\.' \
  '^    let mut stack = Stack::new\(\); //   \| #     let mut stack = Stack::new\(\);·$' \
  '^        stack.push\(n \* 10\);            \|     stack.push\(n \* 10\);$' \
  "^cargo doc wrote the demo's pages to $CARGO_TARGET_DIR/doc/demo/index.html\$"; do
  grep -Eq "$want" "$work/out" || {
    cat "$work/out"
    echo "FAIL: scripts/demo.sh printed no line matching /$want/" >&2
    exit 1
  }
done
[ -f "$CARGO_TARGET_DIR/doc/demo/index.html" ] || { echo "FAIL: no rendered page" >&2; exit 1; }

if CXX=no-such-compiler PATH=$bin bash "$IDT_SOURCE_DIR/scripts/demo.sh" >"$work/out" 2>&1; then
  echo "FAIL: scripts/demo.sh succeeded without a C++ compiler" >&2
  exit 1
fi
grep -q 'C++ compiler no-such-compiler not found; install one (Debian: sudo apt-get install g++) or set CXX' "$work/out" || {
  cat "$work/out"
  echo "FAIL: no advice on the missing compiler" >&2
  exit 1
}
# Without CARGO_TARGET_DIR it builds under the checkout's own build folder,
# never in a folder that other checkouts or users share: a cargo that only
# reports where it would build shows it.
stub=$work/stub
rm -rf "$stub" "$work/home" && mkdir -p "$stub" "$work/home"
printf '#!/bin/sh\necho "cargo $1 in $CARGO_TARGET_DIR"\n' >"$stub/cargo"
chmod +x "$stub/cargo"
env -u CARGO_TARGET_DIR HOME="$work/home" PATH="$stub:$bin" bash "$IDT_SOURCE_DIR/scripts/demo.sh" >"$work/out" 2>&1 || {
  cat "$work/out"
  echo "FAIL: scripts/demo.sh failed with a stub cargo" >&2
  exit 1
}
grep -qx "cargo test in $IDT_SOURCE_DIR/build/demo-target" "$work/out" || {
  cat "$work/out"
  echo "FAIL: without CARGO_TARGET_DIR the demo does not build in build/demo-target" >&2
  exit 1
}

echo "scripts/demo.sh: runs with only cargo and a C++ compiler, shows an expansion and the page"
