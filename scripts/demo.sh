#!/usr/bin/env bash
# The main job: runs the demo crate's doctests, which live in files under
# examples/demo/doctests/, through cargo, rustc and rustdoc.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

export CARGO_TARGET_DIR="${CARGO_TARGET_DIR:-${TMPDIR:-/tmp}/include-doctest-demo-target}"
exec cargo test --offline --doc --manifest-path examples/demo/Cargo.toml "$@"
