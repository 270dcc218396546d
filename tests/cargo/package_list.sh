#!/usr/bin/env bash
# The published crate holds what its build needs and nothing else:
# cargo package builds the packaged copy from scratch (so a missing source
# or header fails here), and the list must not carry the repository's
# tests, tools, fixtures, CMake files or the native host. Then a crate that
# depends on the unpacked .crate file, as a user of a release would, builds
# and runs the macro from it.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
cd "$IDT_SOURCE_DIR"

# cargo package writes a Cargo.lock at the root; keep the tree as found.
[ -e Cargo.lock ] || trap 'rm -f "$IDT_SOURCE_DIR/Cargo.lock"' EXIT
rm -f "$CARGO_TARGET_DIR"/package/*.crate
cargo package --offline --allow-dirty --quiet
cargo package --offline --allow-dirty --list >"$IDT_WORK_DIR/list"
if grep -E '^((tests|tools|examples|bench|fuzz|scripts|cmake|src/native|\.ci)/|CMake|include/include_doctest/native\.hpp$)' "$IDT_WORK_DIR/list"; then
  echo "FAIL: the files above do not belong in the package" >&2
  exit 1
fi
for f in build.rs rust/lib.rs src/rustc/idt1.h LICENSE-MIT LICENSE-APACHE README.md CHANGELOG.md $(cd "$IDT_SOURCE_DIR" && ls src/*.cpp include/include_doctest/*.hpp | grep -v native); do
  grep -qxF "$f" "$IDT_WORK_DIR/list" || { echo "FAIL: $f is missing from the package" >&2; exit 1; }
done
echo "package: $(wc -l <"$IDT_WORK_DIR/list") files, builds from its own contents"

crates=("$CARGO_TARGET_DIR"/package/include-doctest-*.crate)
[ ${#crates[@]} = 1 ] && [ -f "${crates[0]}" ] || { echo "FAIL: expected one .crate, found: ${crates[*]}" >&2; exit 1; }
unpacked=$IDT_WORK_DIR/unpacked
rm -rf "$unpacked" && mkdir -p "$unpacked"
tar -xzf "${crates[0]}" -C "$unpacked"
crate_dir=$(echo "$unpacked"/include-doctest-*)

user=$IDT_WORK_DIR/user
new_crate "$user" user "$crate_dir"
mkdir -p "$user/doctests"
# The hidden import is what lets the doctest compile; the line that starts
# with "# " must reach the raw string as written, not hidden by rustdoc.
cat >"$user/doctests/answer.rs" <<'RS'
use user::answer; //
let text = r"
# not a hidden line
";
assert_eq!(answer(), 42);
assert_eq!(text.trim(), "# not a hidden line");
RS
cat >"$user/src/lib.rs" <<'RS'
//! ```
#![doc = include_doctest::include_doctest!("doctests/answer.rs")]
//! ```

/// The answer.
pub fn answer() -> u32 {
    42
}

#[test]
fn expansion() {
    let text: &str = include_doctest::include_doctest!("doctests/answer.rs");
    let want = [
        "# use user::answer; ",
        r#"let text = r""#,
        "## not a hidden line",
        r#"";"#,
        "assert_eq!(answer(), 42);",
        r##"assert_eq!(text.trim(), "# not a hidden line");"##,
    ];
    assert_eq!(text, want.join("\n"));
}
RS
CARGO_TARGET_DIR=$IDT_WORK_DIR/user-target cargo test --offline --manifest-path "$user/Cargo.toml"
echo "the unpacked crate builds and runs the macro"

