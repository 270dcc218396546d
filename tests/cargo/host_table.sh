#!/usr/bin/env bash
# The C function table is declared once, in src/rustc/idt1_host.h, and the
# Rust copy is checked against it by build.rs: moving a slot, or changing a
# code, on either side alone must fail the build, not fail every expansion
# at run time.
# Each case edits a copy of the crate and runs cargo check on it.
source "$(dirname "$0")/common.sh"
export CARGO_TARGET_DIR=$IDT_WORK_DIR/target
copy=$IDT_WORK_DIR/crate
status=0

# expect_failure NAME FILE SED_SCRIPT TEXT: the edited copy must not build,
# and the error must contain TEXT.
expect_failure() {
  local name=$1 file=$2 script=$3 text=$4 out
  rm -rf "$copy" && mkdir -p "$copy"
  (cd "$IDT_SOURCE_DIR" && cp -r Cargo.toml build.rs README.md rust src include "$copy/")
  sed -i -e "$script" "$copy/$file"
  if cmp -s "$IDT_SOURCE_DIR/$file" "$copy/$file"; then
    echo "FAIL: $name: the edit changed nothing in $file" >&2
    status=1
  elif out=$(cargo check --offline --manifest-path "$copy/Cargo.toml" 2>&1); then
    echo "FAIL: $name: the crate still builds" >&2
    status=1
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $name: the error lacks '$text':" >&2
    echo "$out" >&2
    status=1
  fi
}

# Two operations of the same type, swapped. (A changed parameter list
# fails too, in the C++ wrappers or in Rust's type check of the callbacks.)
expect_failure "two fields swapped in the Rust copy" rust/idt1.rs \
  's/^    tree_span(/    TMP(/; s/^    literal_span(/    tree_span(/; s/^    TMP(/    literal_span(/' \
  "HostTable.tree_span is not in the place"
expect_failure "two operations swapped in the header" src/rustc/idt1_host.h \
  's/X(tree_span,/X(TMP,/; s/X(literal_span,/X(tree_span,/; s/X(TMP,/X(literal_span,/' \
  "is not in the place"
expect_failure "an operation the Rust copy lacks" src/rustc/idt1_host.h \
  's/^\(  X(env_var, idt1_status, *\)\\$/  X(extra, idt1_status, (void* ctx)) \\\n\1\\/' \
  "lists another number of operations than HostTable"
expect_failure "an operation the header lacks" rust/idt1.rs \
  's/^    env_var(\(.*\)),$/    env_var(\1),\n    extra(*mut c_void),/' \
  "lists another number of operations than HostTable"
# The codes cross as plain numbers, so a value changed on one side only
# would misread every token kind.
expect_failure "a code changed in the header" src/rustc/idt1_host.h \
  's/^#define IDT1_KIND_PUNCT 2u$/#define IDT1_KIND_PUNCT 5u/' \
  "IDT1_KIND_PUNCT the value 2"
expect_failure "a code the header lacks" rust/idt1.rs \
  's/^pub(crate) const SPACING_JOINT: u32 = 1;$/&\npub(crate) const SPACING_OTHER: u32 = 2;/' \
  "defines no IDT1_SPACING_OTHER"

# The positive twin: the same copy with CR LF line ends, as a Windows
# checkout may have them, still builds.
rm -rf "$copy" && mkdir -p "$copy"
(cd "$IDT_SOURCE_DIR" && cp -r Cargo.toml build.rs README.md rust src include "$copy/")
sed -i 's/$/\r/' "$copy/src/rustc/idt1_host.h" "$copy/rust/idt1.rs"
if ! out=$(cargo check --offline --manifest-path "$copy/Cargo.toml" 2>&1); then
  echo "FAIL: CR LF line ends: the crate does not build:" >&2
  echo "$out" >&2
  status=1
fi

[ $status = 0 ] && echo "host table: every drift between the header and the Rust copy fails the build"
exit $status
