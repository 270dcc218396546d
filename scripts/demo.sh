#!/usr/bin/env bash
# The main job: the demo crate (examples/demo), whose doctests live in files
# under examples/demo/doctests/. Runs them through cargo, rustc and rustdoc,
# shows one file next to the text the macro makes of it, and documents the
# crate. Needs only cargo and a C++ compiler.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup_demo.sh

export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-${TMPDIR:-/tmp}/include-doctest-demo-target}"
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
