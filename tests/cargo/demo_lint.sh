#!/usr/bin/env bash
# The demo's doctest files are checked like any other code: each runnable
# one is an example target, and cargo fmt and cargo clippy find nothing in
# them or in the rest of the crate. Only compile_fail files stay out, since
# they must not compile.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
demo=$IDT_SOURCE_DIR/examples/demo
cd "$demo"
for tool in fmt clippy; do
  cargo "$tool" --version >/dev/null 2>&1 || { echo "FAIL: cargo $tool not found (rustup component add ${tool/fmt/rustfmt})" >&2; exit 1; }
done

status=0
for file in doctests/*.rs; do
  if grep -q "^path = \"$file\"\$" Cargo.toml; then
    continue
  fi
  # The line after a compile_fail fence names the file.
  if ! grep -A1 '```compile_fail' src/lib.rs | grep -q "include_doctest!(\"$file\")"; then
    echo "FAIL: $file is neither an [[example]] of the demo nor a compile_fail doctest" >&2
    status=1
  fi
done

cargo fmt --check
cargo clippy --offline --quiet --all-targets -- -D warnings
[ $status = 0 ] && echo "the demo's examples are example targets, rustfmt-clean and clippy-clean"
exit $status
