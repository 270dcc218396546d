#!/usr/bin/env bash
# The test-only fault switch: with INCLUDE_DOCTEST_FAULT_INJECTION=1 at
# build time, INCLUDE_DOCTEST_FAULT at expansion time makes the engine throw,
# a glue callback panic, every callback fail, or a callback receive handle 0
# or a handle it has already consumed. Each must end as a compile_error!
# naming an internal error, never as an aborted compiler or undefined
# behaviour.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
export INCLUDE_DOCTEST_FAULT_INJECTION=1

crate=$work/crate
new_crate "$crate" internal_errors
printf 'ok\n' >"$crate/ok.rs"
echo 'pub const A: &str = include_doctest::include_doctest!("ok.rs");' >"$crate/src/lib.rs"
# The variable is read by the macro, which cargo does not know: touch the
# source so every build expands it again.
build() { touch "$crate/src/lib.rs"; cargo build --offline --quiet --manifest-path "$crate/Cargo.toml" --message-format=short "$@"; }

unset INCLUDE_DOCTEST_FAULT
build || { echo "FAIL: the fault-injection build fails with no fault selected" >&2; exit 1; }
status=0
while IFS='|' read -r fault message; do
  out=$(INCLUDE_DOCTEST_FAULT=$fault build 2>&1) && { echo "FAIL: $fault: the crate compiled" >&2; status=1; continue; }
  got=$(grep -E '^src/' <<<"$out" || true)
  expect_same "diagnostics with INCLUDE_DOCTEST_FAULT=$fault" <(echo "src/lib.rs:1:21: error: $message") <(echo "$got") || {
    echo "$out" >&2; status=1; }
done <<'TABLE'
throw|internal error in include_doctest: injected exception
panic|internal error in include_doctest: the host operation ident failed
table|internal error in include_doctest: injected failure of the host table
zero|internal error in include_doctest: the host operation kind failed
stale|internal error in include_doctest: the host operation literal_tree failed on a consumed handle
TABLE
[ $status = 0 ] && echo "internal errors: each reported as a compile error"
exit $status
