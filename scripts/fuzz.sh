#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, address and undefined-behaviour
# sanitizers) and runs each for a bounded time on its seed corpus in
# fuzz/corpus/<harness>. Any crash, leak, hang or broken property fails the
# script; the input that caused it is kept in the build directory.
#
#   INCLUDE_DOCTEST_FUZZ_SECONDS  seconds per harness (default 60)
#   INCLUDE_DOCTEST_FUZZ_BUILD    build directory (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${INCLUDE_DOCTEST_FUZZ_SECONDS:-60}
build=${INCLUDE_DOCTEST_FUZZ_BUILD:-build/fuzz}
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found (Debian: apt-get install clang)" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DINCLUDE_DOCTEST_FUZZ=ON -DINCLUDE_DOCTEST_WERROR=ON -DINCLUDE_DOCTEST_TESTS=OFF \
  -DINCLUDE_DOCTEST_TOOL=OFF -DINCLUDE_DOCTEST_CARGO_TESTS=OFF -DINCLUDE_DOCTEST_INSTALL=OFF >/dev/null
cmake --build "$build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

summary=()
for seeds in fuzz/corpus/*/; do
  harness=$(basename "$seeds")
  binary="$build/fuzz/${harness}_fuzzer"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  work="$build/corpus/$harness"
  artifacts="$build/artifacts/$harness/"
  mkdir -p "$work" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
           -artifact_prefix="$artifacts")
  case $harness in
    classify) options+=(-dict=fuzz/lines.dict) ;;
    argument) options+=(-dict=fuzz/argument.dict) ;;
    # Room for several 8 KiB reader buffers, so lines cross their edges.
    expand) options+=(-dict=fuzz/lines.dict -max_len=32768) ;;
  esac
  echo "=== fuzz: $harness for ${seconds}s"
  log="$build/$harness.log"
  if ! "$binary" "${options[@]}" "$work" "$seeds" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fuzz.sh: $harness failed; the input is in $artifacts" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary+=("$harness: ${runs:-?} executions, no failure")
done
printf '%s\n' "${summary[@]}"
