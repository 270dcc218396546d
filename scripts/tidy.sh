#!/usr/bin/env bash
# Runs clang-tidy's checks (.clang-tidy) over the engine, the native and
# rustc hosts and the tool, with the compile commands of a clang build of
# its own. Any finding fails the script.
#
#   INCLUDE_DOCTEST_TIDY_BUILD  build directory (default build/tidy)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${INCLUDE_DOCTEST_TIDY_BUILD:-build/tidy}
if ! command -v clang-tidy >/dev/null; then
  echo "tidy.sh: clang-tidy not found (Debian: apt-get install clang-tidy)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DINCLUDE_DOCTEST_TESTS=OFF -DINCLUDE_DOCTEST_CARGO_TESTS=OFF \
  -DINCLUDE_DOCTEST_INSTALL=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

# The rustc host is compiled by the build script, not CMake: give it the same flags.
sources=(src/*.cpp src/platform/*.cpp src/native/*.cpp tools/*.cpp)
status=0
for f in "${sources[@]}"; do
  clang-tidy --quiet -p "$build" "$f" 2>/dev/null || { echo "tidy.sh: findings in $f" >&2; status=1; }
done
for f in src/rustc/*.cpp; do
  clang-tidy --quiet "$f" -- -std=c++20 -Iinclude -Isrc/rustc \
    2>/dev/null || { echo "tidy.sh: findings in $f" >&2; status=1; }
done
[ $status = 0 ] && echo "tidy: ${#sources[@]} files and the rustc host, no findings"
exit $status
