#!/usr/bin/env bash
# The recipe that keeps the C++ engine off a crate's dependents: the macro
# as an optional dependency behind a feature, used through cfg_attr. A plain
# cargo build does not build this crate at all; with the feature the
# doctests run and cargo doc renders them. The twin: as a dev-dependency,
# cargo doc fails (E0433), since rustdoc documents the library without
# dev-dependencies.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
crate=$work/recipe
export CARGO_TARGET_DIR=$work/target
rm -rf "$CARGO_TARGET_DIR"

fail() {
  cat "$work/out"
  echo "FAIL: $1" >&2
  exit 1
}

new_crate "$crate" recipe
cat >>"$crate/Cargo.toml" <<'TOML'

[features]
doctests = ["dep:include-doctest"]

[package.metadata.docs.rs]
features = ["doctests"]
TOML
sed -i 's|^include-doctest = { path = "\(.*\)" }$|include-doctest = { path = "\1", optional = true }|' "$crate/Cargo.toml"
grep -q 'optional = true' "$crate/Cargo.toml" || { echo "FAIL: the fixture's dependency is not optional" >&2; exit 1; }
mkdir -p "$crate/doctests"
cat >"$crate/doctests/add.rs" <<'RUST'
fn main() {
    assert_eq!(recipe::add(2, 2), 4);
}
RUST
cat >"$crate/src/lib.rs" <<'RUST'
//! Adds numbers.

/// Adds two numbers.
#[cfg_attr(
    feature = "doctests",
    doc = "```",
    doc = include_doctest::include_doctest!("doctests/add.rs"),
    doc = "```"
)]
pub fn add(a: u32, b: u32) -> u32 {
    a + b
}
RUST
cd "$crate"

cargo build --offline >"$work/out" 2>&1 || fail "cargo build of the fixture failed"
if grep -q 'Compiling include-doctest' "$work/out" ||
  compgen -G "$CARGO_TARGET_DIR/debug/deps/libinclude_doctest-*" >/dev/null; then
  fail "a plain cargo build built include-doctest"
fi

# Without the feature the fences go too: no empty example on the page.
cargo doc --offline >"$work/out" 2>&1 || fail "cargo doc without the feature failed"
if grep -q 'rust-example-rendered' "$CARGO_TARGET_DIR/doc/recipe/fn.add.html"; then
  fail "without the feature the page still shows an example block"
fi

cargo test --offline --doc --features doctests >"$work/out" 2>&1 || fail "the doctests failed with the feature"
grep -q '^test src/lib.rs - add (line [0-9]*) \.\.\. ok$' "$work/out" || fail "the doctest drawn from the file did not run"
grep -q '^test result: ok\. 1 passed' "$work/out" || fail "not exactly one doctest passed"

cargo doc --offline --features doctests >"$work/out" 2>&1 || fail "cargo doc failed with the feature"
grep -q 'rust-example-rendered' "$CARGO_TARGET_DIR/doc/recipe/fn.add.html" ||
  fail "the page shows no example"

# As a dev-dependency: cargo test --doc would work, cargo doc cannot.
sed -i -e 's|, optional = true||' -e 's|^\[dependencies\]$|[dev-dependencies]|' \
  -e '/^\[features\]$/,/^doctests = /d' Cargo.toml
cat >src/lib.rs <<'RUST'
//! Adds numbers.

/// Adds two numbers.
///
/// ```
#[doc = include_doctest::include_doctest!("doctests/add.rs")]
/// ```
pub fn add(a: u32, b: u32) -> u32 {
    a + b
}
RUST
if cargo doc --offline >"$work/out" 2>&1; then
  fail "cargo doc succeeded with include-doctest as a dev-dependency"
fi
grep -q 'error\[E0433\]' "$work/out" || fail "cargo doc with a dev-dependency did not fail with E0433"
echo "optional dependency: a plain build skips it, the feature runs the doctests; a dev-dependency breaks cargo doc (E0433)"
