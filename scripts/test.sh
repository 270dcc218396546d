#!/usr/bin/env bash
# Builds everything and runs every test: g++ and clang with warnings as
# errors, clang with libc++, then the address and undefined-behaviour
# sanitizers. The ci preset's cargo tests also run the demo on Rust 1.63
# and nightly.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

for preset in ci clang libcxx asan-ubsan; do
  echo "=== preset: $preset"
  cmake --workflow --preset "$preset"
done
echo "=== all presets passed"
bash scripts/tidy.sh
bash scripts/fuzz.sh
bash scripts/memcheck.sh
