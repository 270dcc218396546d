#!/usr/bin/env bash
# The macro inside macro_rules!: rustc hands a $p:literal or $p:expr
# fragment over wrapped in an invisible group, which the glue's group
# operations must let the engine look through. Every form must expand to
# exactly what a direct call gives; a wrapper given something else than a
# literal is still an error naming what it was given.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
crate=$IDT_WORK_DIR/wrapped
status=0

new_crate "$crate" wrapped
mkdir -p "$crate/d"
printf 'fn f() {} //\n    let x = 1;\n    f();\n' >"$crate/d/ok.rs"
cat >"$crate/src/lib.rs" <<'RS'
macro_rules! lit { ($p:literal) => { include_doctest::include_doctest!($p) } }
macro_rules! ex { ($p:expr) => { include_doctest::include_doctest!($p) } }
macro_rules! tt { ($p:tt) => { include_doctest::include_doctest!($p) } }
macro_rules! outer { ($p:literal) => { lit!($p) } }
macro_rules! outer_ex { ($p:expr) => { ex!($p) } }

pub const DIRECT: &str = include_doctest::include_doctest!("d/ok.rs");
pub const FORMS: [&str; 5] = [lit!("d/ok.rs"), ex!("d/ok.rs"), tt!("d/ok.rs"), outer!("d/ok.rs"), outer_ex!("d/ok.rs")];

#[test]
fn every_form_expands_as_the_direct_call() {
    assert!(DIRECT.contains("let x = 1;"), "{:?}", DIRECT);
    for (i, form) in FORMS.iter().enumerate() {
        assert_eq!(*form, DIRECT, "form {}", i);
    }
}
RS
cargo test --offline --quiet --manifest-path "$crate/Cargo.toml" >"$crate/out" 2>&1 ||
  { echo "FAIL: the wrapped forms:" >&2; cat "$crate/out" >&2; status=1; }

bad=$IDT_WORK_DIR/wrapped_bad
new_crate "$bad" wrapped_bad
cat >"$bad/src/lib.rs" <<'RS'
macro_rules! ex { ($p:expr) => { include_doctest::include_doctest!($p) } }
pub const A: &str = ex!(1 + 1);
RS
if cargo build --offline --quiet --manifest-path "$bad/Cargo.toml" --message-format=short \
    >"$bad/out" 2>&1; then
  echo "FAIL: a wrapper given 1 + 1 compiled" >&2
  status=1
elif ! grep -qF 'error: expected literal, found "1 + 1"' "$bad/out"; then
  echo "FAIL: a wrapper given 1 + 1: no 'expected literal, found \"1 + 1\"':" >&2
  cat "$bad/out" >&2
  status=1
fi

[ $status = 0 ] && echo "wrapped: every macro_rules! form expands like the direct call"
exit $status
