#!/usr/bin/env bash
# The main job: the demo's doctests, drawn from files, pass through rustdoc
# (hidden lines, a hidden block, indentation, tabs, compile_fail,
# should_panic, the "#" escape, the cfg_attr form).
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
cargo test --offline --doc --manifest-path "$IDT_SOURCE_DIR/examples/demo/Cargo.toml"
