#!/usr/bin/env bash
# What can fail inside the crossing itself: a glue and an engine of
# different versions, the engine out of memory, a malformed record either
# way, an exception in the engine. Nothing in the crate can cause these on
# purpose, so each case builds a copy of the crate broken by one edit, and
# the failure must end as a compile_error! at the invocation naming an
# internal error, never as an aborted compiler or a panic.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
copy=$work/include-doctest
crate=$work/crate
new_crate "$crate" internal_errors "$copy"
printf 'ok\n' >"$crate/ok.rs"
echo 'pub const A: &str = include_doctest::include_doctest!("ok.rs");' >"$crate/src/lib.rs"

# broken FILE SED_SCRIPT: a fresh copy of the crate with one edit (ENGINE_THROWS
# for common.sh's engine_throws).
broken() {
  copy_package "$copy"
  [ -z "$1" ] && return 0
  local script=$2
  [ "$script" = ENGINE_THROWS ] && script=$engine_throws
  sed -i -e "$script" "$copy/$1"
  cmp -s "$IDT_SOURCE_DIR/$1" "$copy/$1" && { echo "FAIL: the edit changed nothing in $1" >&2; exit 1; }
  return 0
}
build() { cargo build --offline --quiet --manifest-path "$crate/Cargo.toml" --message-format=short 2>&1; }

broken "" ""
out=$(build) || { echo "FAIL: the unbroken copy does not build:" >&2; echo "$out" >&2; exit 1; }
status=0
# FILE @ SED_SCRIPT @ MESSAGE: the scripts hold '|'.
while IFS='@' read -r file script message; do
  broken "$file" "$script"
  out=$(build) && { echo "FAIL: $message: the crate compiled" >&2; status=1; continue; }
  got=$(grep -E '^src/' <<<"$out" || true)
  expect_same "diagnostics of $file edited" \
    <(echo "src/lib.rs:1:21: error: internal error in include_doctest: $message") <(echo "$got") || {
    echo "$out" >&2; status=1; }
done <<'TABLE'
rust/abi.rs@s/^const VERSION: u32 = \([0-9]*\);/const VERSION: u32 = \1 + 1;/@the Rust glue and the C++ engine are of different versions
src/rustc/macro.cpp@s/if (failed_ || !records_.reserve_more(sizeof record)) {/if (true) {/@out of memory
rust/lib.rs@s/(self.text.len() as u32, tree.to_string())/(self.text.len() as u32 + 1000, tree.to_string())/@malformed token record 0
src/rustc/macro.cpp@s/commit(IDT1_KIND_STRING, span,/commit(IDT1_KIND_STRING, Span{span.id + 99},/@a token record of the expansion is malformed
src/rustc/macro.cpp@s/commit(IDT1_KIND_STRING, span,/commit(IDT1_KIND_PUNCT, span,/@a token record of the expansion is malformed
src/rustc/macro.cpp@ENGINE_THROWS@unknown exception
TABLE
[ $status = 0 ] && echo "internal errors: each reported as a compile error at the invocation"
exit $status
