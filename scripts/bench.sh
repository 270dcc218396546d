#!/usr/bin/env bash
# Builds the benchmarks and runs the whole suite: engine throughput and
# scaling (Google Benchmark), peak memory through the tool and inside rustc,
# the macro's warm cost inside a cargo build, the crate's cold build (all
# CPUs and two), a cold cargo doc, and what the standard headers cost the
# C++ compile. Prints every figure with its ratio to a baseline measured in
# the same run, then one table. Exits non-zero only when a part did not
# run; the figures themselves never fail it.
#
#   INCLUDE_DOCTEST_BENCH_BUILD  build directory (default build/bench)
#   Arguments go to bench/bench.py: --quick (a smoke run), --only a,b,...,
#   --header-revs REV,... (measure those revisions' C++ beside this tree's)
#   and the sizes and round counts (bash scripts/bench.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh

build=${INCLUDE_DOCTEST_BENCH_BUILD:-build/bench}
if ! command -v python3 >/dev/null; then
  echo "bench.sh: python3 not found (Debian: apt-get install python3)" >&2
  exit 1
fi

# -O2, as the build script compiles the engine for the macro; the tool for the
# peak-memory figures.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DINCLUDE_DOCTEST_BENCH=ON -DINCLUDE_DOCTEST_TESTS=OFF -DINCLUDE_DOCTEST_TOOL=ON \
  -DINCLUDE_DOCTEST_CARGO_TESTS=OFF -DINCLUDE_DOCTEST_INSTALL=OFF >/dev/null
cmake --build "$build" --target expand_bench bench_generate peak_rss include-doctest

exec python3 bench/bench.py --build "$build" "$@"
