#!/usr/bin/env bash
# Rebuild tracking: edit an example file, build again, and check that the
# output shows the edit.
#   rebuild.sh stable   cargo test --doc (expands on every run), cargo doc
#                       (re-documents for a file in the package), and the
#                       build-script recipe that makes cargo build notice
#                       a file used in expression position.
#   rebuild.sh nightly  the macro declares its file through the compiler's
#                       tracked paths: cargo build and cargo doc
#                       -Zrustdoc-depinfo notice the edit with no recipe.
source "$(dirname "$0")/common.sh"

toolchain=${1:?stable or nightly}
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
cargo=(cargo)
if [ "$toolchain" = nightly ]; then
  if ! has_nightly; then
    echo "SKIP: no nightly toolchain installed (rustup toolchain install nightly)"
    exit 0
  fi
  cargo=(cargo +nightly)
fi

crate=$work/crate
new_crate "$crate" rebuild_fixture
mkdir -p "$crate/examples"
cat >"$crate/src/lib.rs" <<'RS'
/// The example:
///
/// ```
#[doc = include_doctest::include_doctest!("examples/doc.rs")]
/// ```
pub fn documented() {}
RS
cat >"$crate/src/main.rs" <<'RS'
const TEXT: &str = include_doctest::include_doctest!("examples/expr.txt");
fn main() {
    print!("{TEXT}");
}
RS

# edit FILE TEXT: rewrites FILE; the pause keeps its mtime clearly after the
# last build's on file systems with coarse timestamps.
edit() {
  sleep 1
  printf '%s\n' "$2" >"$1"
}
run() { "${cargo[@]}" "$@" --offline --quiet --manifest-path "$crate/Cargo.toml"; }
check_output() {
  local got
  got=$(run run 2>/dev/null)
  [ "$got" = "$1" ] || { echo "FAIL: $2: cargo build printed '$got', expected '$1'" >&2; exit 1; }
}
check_doc() {
  run doc "${@:3}" 2>/dev/null
  grep -q "$1" "$CARGO_TARGET_DIR/doc/rebuild_fixture/fn.documented.html" ||
    { echo "FAIL: $2: the HTML does not show '$1'" >&2; exit 1; }
}

printf 'assert_eq!(1, 1);\n' >"$crate/examples/doc.rs"
printf 'first\n' >"$crate/examples/expr.txt"

if [ "$toolchain" = stable ]; then
  run test --doc >/dev/null 2>&1 || { echo "FAIL: the fixture's doctest fails before any edit" >&2; exit 1; }
  edit "$crate/examples/doc.rs" 'assert_eq!(1, 2);'
  if run test --doc >/dev/null 2>&1; then
    echo "FAIL: cargo test --doc did not expand the macro again after the edit" >&2
    exit 1
  fi

  edit "$crate/examples/doc.rs" 'let documented_first = 1;'
  check_doc documented_first "first cargo doc"
  edit "$crate/examples/doc.rs" 'let documented_second = 2;'
  check_doc documented_second "cargo doc after editing a file in the package"

  # The recipe for cargo build: a build script that names the files.
  cat >"$crate/build.rs" <<'RS'
fn main() {
    println!("cargo::rerun-if-changed=examples");
}
RS
  check_output "first" "first build with the recipe"
  edit "$crate/examples/expr.txt" 'second'
  check_output "second" "cargo build with the recipe, after the edit"
else
  check_output "first" "first nightly build"
  edit "$crate/examples/expr.txt" 'second'
  check_output "second" "nightly cargo build after the edit (tracked path)"

  edit "$crate/examples/doc.rs" 'let documented_first = 1;'
  check_doc documented_first "first nightly cargo doc" -Zrustdoc-depinfo
  edit "$crate/examples/doc.rs" 'let documented_second = 2;'
  check_doc documented_second "nightly cargo doc -Zrustdoc-depinfo after the edit" -Zrustdoc-depinfo
fi
echo "rebuild tracking ($toolchain): every edit was picked up"
