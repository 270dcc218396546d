#!/usr/bin/env bash
# The macro in rust-analyzer's proc-macro server, the way an editor runs it:
# builds the proc-macro dylib with a toolchain (and a second one from a copy
# whose engine throws) and runs ra_server.py against that toolchain's server.
#   ra_server.sh stable | nightly
source "$(dirname "$0")/common.sh"

toolchain=${1:?stable or nightly}
work=$IDT_WORK_DIR
plus=()
if [ "$toolchain" = nightly ]; then
  if ! has_nightly; then
    echo "SKIP: no nightly toolchain installed (rustup toolchain install nightly)"
    exit 0
  fi
  plus=(+nightly)
fi
command -v python3 >/dev/null || { echo "FAIL: python3 not found" >&2; exit 1; }

server=$(rustc "${plus[@]}" --print sysroot)/libexec/rust-analyzer-proc-macro-srv
[ -x "$server" ] || { echo "FAIL: $server not found (it ships with every toolchain)" >&2; exit 1; }
RUST_ANALYZER_INTERNALS_DO_NOT_USE=1 "$server" --version

build() {
  CARGO_TARGET_DIR=$1 cargo "${plus[@]}" build --offline --quiet --manifest-path "$2/Cargo.toml"
}
# A fault of the engine itself, which no input can cause: the copy throws.
copy=$work/include-doctest-throws
copy_package "$copy"
sed -i "$engine_throws" "$copy/src/rustc/macro.cpp"
grep -q 'throw Fault' "$copy/src/rustc/macro.cpp" || { echo "FAIL: the fault was not put in" >&2; exit 1; }
# The two builds are independent and mostly serial inside: run them side by side.
build "$work/target" "$IDT_SOURCE_DIR" &
plain=$!
build "$work/target-faults" "$copy" || exit 1
wait $plain || exit 1

exec python3 "$(dirname "$0")/ra_server.py" --server "$server" --work "$work" \
  --dylib "$work/target/debug/libinclude_doctest.so" \
  --fault-dylib "$work/target-faults/debug/libinclude_doctest.so"
