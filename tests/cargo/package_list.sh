#!/usr/bin/env bash
# The published crate holds what its build needs and nothing else:
# cargo package builds the packaged copy from scratch (so a missing source
# or header fails here), and the list must not carry the repository's
# tests, tools, fixtures or the native host.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
cd "$IDT_SOURCE_DIR"

# cargo package writes a Cargo.lock at the root; keep the tree as found.
[ -e Cargo.lock ] || trap 'rm -f "$IDT_SOURCE_DIR/Cargo.lock"' EXIT
cargo package --offline --allow-dirty --quiet
cargo package --offline --allow-dirty --list >"$IDT_WORK_DIR/list"
if grep -E '^(tests|tools|examples|bench|fuzz|scripts|src/native|\.ci)/' "$IDT_WORK_DIR/list"; then
  echo "FAIL: the files above do not belong in the package" >&2
  exit 1
fi
for f in build.rs rust/lib.rs src/rustc/idt1_host.h $(cd "$IDT_SOURCE_DIR" && ls src/*.cpp include/include_doctest/*.hpp | grep -v native); do
  grep -qxF "$f" "$IDT_WORK_DIR/list" || { echo "FAIL: $f is missing from the package" >&2; exit 1; }
done
echo "package: $(wc -l <"$IDT_WORK_DIR/list") files, builds from its own contents"

