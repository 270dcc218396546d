#!/usr/bin/env bash
# The main job: the demo's doctests, drawn from files, pass through rustdoc
# (hidden lines, hidden fn main wrappers, indentation, tabs, compile_fail,
# should_panic, the "#" escape in a raw string, a multi-line string literal,
# a helper with a paragraph-broken doc comment, the cfg_attr form), each
# meaning what the file means.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
cargo test --offline --doc --manifest-path "$IDT_SOURCE_DIR/examples/demo/Cargo.toml"
