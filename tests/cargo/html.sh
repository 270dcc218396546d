#!/usr/bin/env bash
# Documents the demo crate and reads the HTML: each example block must be
# exactly the visible lines of its file, dedented and flush (no blank
# column on the left), no hidden line, and the lines that needed the "#"
# escape shown as written. The expected blocks are in html_expected/, and
# html_check also holds each of them against its doctest file.
source "$(dirname "$0")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
demo=$IDT_SOURCE_DIR/examples/demo

# The rustc cargo uses (RUSTC if set, as cargo reads it); the checker builds on 1.63 too.
"${RUSTC:-rustc}" --edition 2021 -O -o "$work/html_check" "$here/html_check.rs"
cargo doc --offline --quiet --manifest-path "$demo/Cargo.toml"
"$work/html_check" "$CARGO_TARGET_DIR/doc/demo" "$here/html_expected" "$demo/doctests" \
  "$work/expected" "$work/actual"
expect_same "rendered example blocks" "$work/expected" "$work/actual"
echo "rendered examples: all as expected"
