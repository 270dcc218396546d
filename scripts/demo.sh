#!/usr/bin/env bash
# The demo crate (examples/demo), whose doctests live in files under
# examples/demo/doctests/: runs them through cargo, rustc and rustdoc, shows
# one file next to the text the macro makes of it, and documents the crate.
# Needs only cargo and a C++ compiler. Builds under this checkout's build/
# (or CARGO_TARGET_DIR), where no other checkout's files can be.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup_demo.sh

export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-$PWD/build/demo-target}"
manifest=examples/demo/Cargo.toml

echo "=== the demo's doctests (cargo test --doc)"
cargo test --offline --doc --manifest-path "$manifest" "$@"

echo
echo "=== one file and what the macro makes of it (cargo run --example show)"
cargo run --offline --quiet --manifest-path "$manifest" --example show

echo
echo "=== the rendered documentation (cargo doc)"
cargo doc --offline --quiet --manifest-path "$manifest"
echo "cargo doc wrote the demo's pages to $CARGO_TARGET_DIR/doc/demo/index.html"
