#!/usr/bin/env bash
# include-doctest locate against rustdoc itself: doctests written by the
# macro, each with one type error at a `"x"`, in files that start with a
# byte-order mark, blank lines or a hidden block, with visible lines that
# lose their indentation and with the error on a hidden line. For every
# location cargo test --doc reports, locate must name a file and a line
# and column where `"x"` stands.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
tool=${INCLUDE_DOCTEST_TOOL:?the include-doctest tool, set by ctest}
crate=$work/located
new_crate "$crate" located
mkdir -p "$crate/examples" "$crate/doctests"
printf '\xef\xbb\xbffn main() {\n    let _a = 1;\n    let _: u32 = "x";\n}\n' >"$crate/examples/bom.rs"
printf '\n\nfn main() {\n    let _: u32 = "x";\n}\n' >"$crate/examples/blank.rs"
printf '//{\nfn main() {\n    //}\n    let _n = 1;\n    let _: u32 = "x";\n    //{\n}\n//}\n' >"$crate/examples/wrapped.rs"
printf 'let _n = 1;\n    let _: u32 = "x"; //\n' >"$crate/doctests/hidden.rs"
cat >"$crate/src/lib.rs" <<'RUST'
//! Located.
//!
//! ```
#![doc = include_doctest::include_doctest!("examples/bom.rs")]
//! ```

/// Blank lines first.
///
/// ```
#[doc = include_doctest::include_doctest!("examples/blank.rs")]
/// ```
pub fn blank() {}

pub struct S;

impl S {
    /// A hidden wrapper, the body indented.
    ///
    /// ```
    #[doc = include_doctest::include_doctest!("examples/wrapped.rs")]
    /// ```
    pub fn wrapped() {}
}

/// The error on a hidden line.
#[cfg_attr(
    doc,
    doc = "```",
    doc = include_doctest::include_doctest!("doctests/hidden.rs"),
    doc = "```"
)]
pub fn hidden() {}
RUST
# The examples do not compile on purpose: test only the doctests.
cd "$crate"
cargo test --offline --doc >"$work/out" 2>&1 && { cat "$work/out"; echo "FAIL: the doctests compiled" >&2; exit 1; }
grep -o -- '--> src/lib.rs:[0-9]*:[0-9]*' "$work/out" | cut -c5- | sort -u >"$work/locations"
[ "$(wc -l <"$work/locations")" = 4 ] || { cat "$work/out"; echo "FAIL: expected 4 error locations" >&2; exit 1; }
while read -r at; do
  found=$("$tool" locate "$at") || { echo "FAIL: locate $at failed" >&2; exit 1; }
  IFS=: read -r file line col <<<"$found"
  text=$(sed -n "${line}p" "$file" | sed 's/^\xef\xbb\xbf//')
  [ "${text:$((col - 1)):3}" = '"x"' ] || {
    echo "FAIL: locate $at gave $found, where the line is: $text" >&2
    exit 1
  }
  echo "$at -> $found"
done <"$work/locations"
if "$tool" locate src/lib.rs:1 2>"$work/err"; then echo "FAIL: line 1 located" >&2; exit 1; fi
grep -q 'is not inside a doctest' "$work/err" || { cat "$work/err"; exit 1; }
echo "locate: every error rustdoc reported maps to its file's line and column"
