#!/usr/bin/env bash
# The README's recipes. The dependency line with a version lets a dependent
# be published: cargo package, against a vendored copy of this crate
# standing in for the registry, packs the crate with its examples/ files and
# a registry dependency, while a bare path is refused. The recipe that keeps
# the C++ engine off a crate's dependents: the macro as an optional
# dependency behind a feature, used through cfg_attr. A plain cargo build
# does not build this crate at all, a plain cargo test --doc runs none of
# its examples and passes, and a plain cargo doc shows the fallback line;
# with the feature the doctests run and cargo doc renders them. The twin: as
# a dev-dependency, cargo doc fails (E0433), since rustdoc documents the
# library without dev-dependencies.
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
sed -i -e 's|^include-doctest = { path = "\(.*\)" }$|include-doctest = { version = "0.1", path = "\1", optional = true }|' \
  -e 's|^publish = false$|license = "MIT"\ndescription = "Adds numbers."|' "$crate/Cargo.toml"
grep -q 'version = "0.1", path = .*, optional = true' "$crate/Cargo.toml" || { echo "FAIL: the fixture's dependency is not the README's" >&2; exit 1; }
mkdir -p "$crate/examples"
cat >"$crate/examples/add.rs" <<'RUST'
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
    doc = include_doctest::include_doctest!("examples/add.rs"),
    doc = "```"
)]
#[cfg_attr(not(feature = "doctests"), doc = "(The example is shown with the `doctests` feature.)")]
pub fn add(a: u32, b: u32) -> u32 {
    a + b
}
RUST
cd "$crate"

# Publishing: this crate's own files as a vendored registry.
vendor=$work/vendor/include-doctest
rm -rf "$work/vendor" && mkdir -p "$vendor"
(cd "$IDT_SOURCE_DIR" && cargo package --offline --allow-dirty --list) | grep -v '^Cargo\.toml\.orig$\|^\.cargo_vcs_info\.json$\|^Cargo\.lock$' |
  while read -r f; do mkdir -p "$vendor/$(dirname "$f")" && cp "$IDT_SOURCE_DIR/$f" "$vendor/$f"; done
echo '{"files":{},"package":null}' >"$vendor/.cargo-checksum.json"
mkdir -p .cargo
printf '[source.crates-io]\nreplace-with = "vendored"\n[source.vendored]\ndirectory = "%s"\n' "$work/vendor" >.cargo/config.toml
cargo package --offline --allow-dirty --no-verify >"$work/out" 2>&1 || fail "cargo package refused the README's dependency line"
cargo package --offline --allow-dirty --list >"$work/list" 2>&1 || fail "cargo package --list failed"
grep -qx 'examples/add.rs' "$work/list" || fail "the example file is not in the package"
tar -xzOf "$CARGO_TARGET_DIR"/package/recipe-0.0.0.crate recipe-0.0.0/Cargo.toml >"$work/packaged.toml"
grep -A3 '^\[dependencies.include-doctest\]' "$work/packaged.toml" >"$work/out"
grep -qx 'version = "0.1"' "$work/out" && ! grep -q '^path' "$work/out" ||
  fail "the packaged manifest does not depend on include-doctest from the registry"
sed 's|{ version = "0.1", path|{ path|' Cargo.toml >"$work/path-only.toml"
cp Cargo.toml "$work/recipe.toml" && cp "$work/path-only.toml" Cargo.toml
if cargo package --offline --allow-dirty --no-verify >"$work/out" 2>&1; then fail "cargo package took a bare path dependency"; fi
grep -q 'does not specify a version' "$work/out" || fail "a bare path was refused for another reason"
cp "$work/recipe.toml" Cargo.toml
rm -rf .cargo Cargo.lock

cargo build --offline >"$work/out" 2>&1 || fail "cargo build of the fixture failed"
if grep -q 'Compiling include-doctest' "$work/out" ||
  compgen -G "$CARGO_TARGET_DIR/debug/deps/libinclude_doctest-*" >/dev/null; then
  fail "a plain cargo build built include-doctest"
fi

# Without the feature the fences go too: no empty example on the page, the
# fallback line instead; and a plain cargo test --doc passes with nothing run.
cargo doc --offline >"$work/out" 2>&1 || fail "cargo doc without the feature failed"
if grep -q 'rust-example-rendered' "$CARGO_TARGET_DIR/doc/recipe/fn.add.html"; then
  fail "without the feature the page still shows an example block"
fi
grep -q 'The example is shown with the' "$CARGO_TARGET_DIR/doc/recipe/fn.add.html" || fail "no fallback line on the page"
cargo test --offline --doc >"$work/out" 2>&1 || fail "a plain cargo test --doc failed"
grep -q '^test result: ok\. 0 passed' "$work/out" || fail "a plain cargo test --doc ran examples"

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
#[doc = include_doctest::include_doctest!("examples/add.rs")]
/// ```
pub fn add(a: u32, b: u32) -> u32 {
    a + b
}
RUST
if cargo doc --offline >"$work/out" 2>&1; then
  fail "cargo doc succeeded with include-doctest as a dev-dependency"
fi
grep -q 'error\[E0433\]' "$work/out" || fail "cargo doc with a dev-dependency did not fail with E0433"
echo "optional dependency: a versioned line packs for the registry, a bare path does not; a plain build skips it, a plain test --doc runs none, the feature runs the doctests; a dev-dependency breaks cargo doc (E0433)"
