#!/usr/bin/env bash
# build.rs explains a missing or too old C++ compiler instead of failing
# obscurely, and honours CXX; its twin, the normal build, is every other
# test here.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
build() { cargo build --offline --quiet --manifest-path "$IDT_SOURCE_DIR/Cargo.toml" 2>&1; }

status=0
# expect WHAT TEXT ENV...: the build fails and its output contains TEXT.
expect() {
  local what=$1 text=$2 out
  shift 2
  if out=$(env "$@" bash -c "$(declare -f build); build"); then
    echo "FAIL: $what: the build succeeded" >&2
    status=1
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $what: the build output lacks '$text':" >&2
    echo "$out" >&2
    status=1
  fi
}
expect "no compiler" "no C++ compiler found: \`/nonexistent/c++\` (from CXX) does not exist" \
  CXX=/nonexistent/c++
expect "a compiler without C++20" "does not support C++20" CXXFLAGS=-std=c++17
expect "HOST_CXX before CXX" "\`/nonexistent/host-c++\` (from HOST_CXX)" \
  HOST_CXX=/nonexistent/host-c++ CXX=/nonexistent/c++
[ $status = 0 ] && echo "build errors: each one explained"
exit $status
