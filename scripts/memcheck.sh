#!/usr/bin/env bash
# Runs the unit test binaries, and the include-doctest tool on the fuzz seeds
# and the example files, under valgrind's memcheck: any memory error or leak
# of any kind fails. Then checks that the engine holds no mutable static
# storage, since the compiler keeps the macro loaded and calls it from any
# thread.
#
#   INCLUDE_DOCTEST_MEMCHECK_BUILD  build directory (default build/memcheck)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${INCLUDE_DOCTEST_MEMCHECK_BUILD:-build/memcheck}
if ! command -v valgrind >/dev/null; then
  echo "memcheck.sh: valgrind not found (Debian: apt-get install valgrind)" >&2
  exit 1
fi

# No sanitizers here: they and valgrind do not mix.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DINCLUDE_DOCTEST_TESTS=ON -DINCLUDE_DOCTEST_TOOL=ON -DINCLUDE_DOCTEST_CARGO_TESTS=OFF \
  -DINCLUDE_DOCTEST_BENCH=OFF -DINCLUDE_DOCTEST_FUZZ=OFF >/dev/null
cmake --build "$build"

memcheck=(valgrind --quiet --tool=memcheck --error-exitcode=1 --leak-check=full
          --errors-for-leak-kinds=all --show-leak-kinds=all --child-silent-after-fork=yes)

failed=0
for test in "$build"/tests/*_test; do
  [ -x "$test" ] || continue
  echo "=== memcheck: $(basename "$test")"
  if ! "${memcheck[@]}" "$test" --gtest_brief=1 >"$test.memcheck.log" 2>&1; then
    tail -n 60 "$test.memcheck.log" >&2
    failed=1
  fi
done

tool="$build/tools/include-doctest"
# The tool's own status 1 is a failed expansion (a seed of invalid UTF-8,
# say), so memcheck reports through a code of its own here.
run_tool() {
  local status=0 log="$build/tool.memcheck.log"
  "${memcheck[@]/--error-exitcode=1/--error-exitcode=99}" "$tool" "$@" >/dev/null 2>"$log" ||
    status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
    echo "memcheck.sh: include-doctest $*: status $status" >&2
    cat "$log" >&2
    failed=1
  fi
}
if [ -x "$tool" ]; then
  echo "=== memcheck: include-doctest on the fuzz seeds and the examples"
  while IFS= read -r -d '' file; do
    run_tool "$file"
  done < <(find fuzz/corpus examples -type f \( -path 'fuzz/corpus/*' -o -name '*.rs' \) \
             -not -path '*/target/*' -print0 2>/dev/null)
  # The argument seeds as macro arguments, through the lexer, in a package
  # holding the files they name.
  package="$build/package"
  mkdir -p "$package/d"
  cp fuzz/corpus/expand/typical.rs "$package/a.rs"
  cp fuzz/corpus/expand/hash-escape.rs "$package/q.rs"
  cp fuzz/corpus/expand/bad-utf8.rs "$package/bad.rs"
  while IFS= read -r -d '' file; do
    CARGO_MANIFEST_DIR=$package run_tool --arg "$(cat "$file")"
  done < <(find fuzz/corpus/argument -type f -print0 2>/dev/null)
else
  echo "=== memcheck: no include-doctest tool built, skipped"
fi

# Mutable static storage: symbols in writable or thread-local sections
# (function-local statics included). Read-only
# data after relocation (.data.rel.ro) and the personality pointer that
# every unwinding object carries are not state.
echo "=== static storage check"
# The rustc host is built by cargo, not CMake: compile it here to look at it.
mkdir -p "$build/rustc-host"
for source in src/rustc/*.cpp; do
  [ -f "$source" ] || continue
  g++ -std=c++20 -fPIC -Iinclude -c "$source" -o "$build/rustc-host/$(basename "$source" .cpp).o"
done
for lib in "$build"/libinclude_doctest.a "$build"/src/native/*.a "$build"/rustc-host/*.o; do
  [ -f "$lib" ] || continue
  state=$(objdump -t "$lib" | awk '{
      section = ""
      for (i = 2; i < NF; ++i) if ($i ~ /^\./) { section = $i; break }
      if (section ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && section !~ /^\.data\.rel\.ro/ &&
          $NF != section && $NF !~ /^DW\.ref\./) print section, $NF
    }' | c++filt)
  if [ -n "$state" ]; then
    echo "memcheck.sh: mutable static storage in $lib:" >&2
    echo "$state" >&2
    failed=1
  fi
done

if [ "$failed" -ne 0 ]; then
  echo "memcheck.sh: FAILED" >&2
  exit 1
fi
echo "=== memcheck: no memory error, no leak, no mutable static storage"
