#!/usr/bin/env bash
# Every message of the macro, through rustc, with rustc's location: the
# argument token, or the invocation for the errors that have no token. Each
# case is tried in a #[doc = ...] attribute and in expression position, in
# one crate per position so the macro is built once; --message-format=short
# gives one "file:line:col: error: message" line per diagnostic, so the
# order of the compiler's own extra lines cannot matter.
source "$(dirname "$0")/common.sh"

work=$IDT_WORK_DIR

# where | argument | message  (where: arg = at the argument, +N = N bytes
# into it, call = at the invocation, ok = expands without error)
cases=$(cat <<'TABLE'
call||expected filename, found empty parameter list
arg|foo|expected literal, found "foo"
arg|r#foo|expected literal, found "r#foo"
arg|+|expected literal, found "+"
arg|("ok.rs")|expected literal, found "("ok.rs")"
arg|{ "ok.rs" }|expected literal, found "{ "ok.rs" }"
arg|r#"ok.rs"#|not a string literal
arg|b"ok.rs"|not a string literal
arg|br"ok.rs"|not a string literal
arg|c"ok.rs"|not a string literal
arg|cr"ok.rs"|not a string literal
arg|"ok.rs"suffix|not a string literal
arg|'c'|not a string literal
arg|b'c'|not a string literal
arg|1|not a string literal
arg|1.5|not a string literal
arg|"ok\trs"|escape sequences are unsupported
arg|"ok\"rs"|escape sequences are unsupported
arg|"ok\\rs"|escape sequences are unsupported
arg|"missing.rs"|I/O error (file missing.rs) could not open: No such file or directory (os error 2)
arg|r"dir\missing.rs"|I/O error (file dir\missing.rs) could not open: No such file or directory (os error 2)
arg|"src"|I/O error (file src) read failed: Is a directory (os error 21)
arg|""|I/O error (file ) read failed: Is a directory (os error 21)
arg|"not_utf8.rs"|I/O error (file not_utf8.rs) read failed: stream did not contain valid UTF-8
ok|"ok.rs"|
ok|r"ok.rs"|
ok|r"back\slash.rs"|
ok|"ok.rs",|
ok|"regions.rs", "r"|
ok|"regions.rs",r"r",|
ok|"stray.rs"|
+8|"ok.rs" x|expected `,` and a region name, or nothing, after the path, found "x"
+9|"ok.rs", x|expected a region name, a string literal, after `,`, found "x"
+9|"ok.rs", 1|not a string literal
+19|"ok.rs", "ignored" trailing + tokens|expected nothing after the region name but a `,`, found "trailing"
+14|"regions.rs", "nope"|no region `nope` in regions.rs; its regions: `r`
+12|"twice.rs", "a"|region `a` opened twice in twice.rs, lines 1 and 3
+11|"open.rs", "a"|region `a` never closed in open.rs, line 1
+12|"stray.rs", "a"|`// endregion` with no open region in stray.rs, line 1
+12|"wrong.rs", "a"|`// endregion: a` in wrong.rs, line 3, does not close the innermost open region, `b` (line 2)
TABLE
)

prefix_for() {
  case $1 in
    attr) printf '#[doc = ' ;;
    expr) printf 'pub const C%s: &str = ' "$2" ;;
  esac
}
suffix_for() {
  case $1 in
    attr) printf ']\npub struct S%s;\n' "$2" ;;
    expr) printf ';\n' ;;
  esac
}

status=0
# check_positions TOOLCHAIN_NAME CARGO...: both positions with that cargo.
check_positions() {
  local toolchain=$1
  shift
  for position in attr expr; do
    crate=$work/$toolchain-$position
    new_crate "$crate" "fail_$position"
    printf 'ok\n' >"$crate/ok.rs"
    printf 'ok\n' >"$crate/back\\slash.rs"
    printf 'fine\n\xff\n' >"$crate/not_utf8.rs"
    printf 'fn main() {\n    // region: r\n    x();\n    // endregion\n}\n' >"$crate/regions.rs"
    printf '// region: a\n// endregion\n// region: a\n// endregion\n' >"$crate/twice.rs"
    printf '// region: a\n' >"$crate/open.rs"
    printf '// endregion\n' >"$crate/stray.rs"
    printf '// region: a\n// region: b\n// endregion: a\n// endregion: b\n' >"$crate/wrong.rs"
    : >"$crate/expected"
    line=1 n=0
    while IFS='|' read -r where arg message; do
      n=$((n + 1))
      prefix=$(prefix_for $position $n)
      invocation="include_doctest::include_doctest!("
      printf '%s%s%s)' "$prefix" "$invocation" "$arg" >>"$crate/src/lib.rs"
      suffix_for $position $n >>"$crate/src/lib.rs"
      case $where in
        arg) col=$((${#prefix} + ${#invocation} + 1)) ;;
        call) col=$((${#prefix} + 1)) ;;
        +*) col=$((${#prefix} + ${#invocation} + 1 + ${where#+})) ;;
      esac
      [ "$where" = ok ] || echo "src/lib.rs:$line:$col: error: $message" >>"$crate/expected"
      line=$((line + $(suffix_for $position $n | wc -l)))
    done <<<"$cases"

    CARGO_TARGET_DIR=$work/target-$toolchain "$@" build --offline --quiet \
      --manifest-path "$crate/Cargo.toml" --message-format=short >"$crate/stdout" 2>"$crate/stderr" &&
      { echo "FAIL: $toolchain $position: the crate compiled" >&2; status=1; continue; }
    grep -E '^src/' "$crate/stderr" | sort -t: -k2,2n -k3,3n -s >"$crate/diagnostics" || true
    # Stable also rejects the attribute's value at the same place; allow
    # exactly that line, once, at each expected location, in attributes only.
    : >"$crate/actual"
    declare -A extra_at=()
    while IFS= read -r d; do
      loc=${d%%: error: *}
      if [ "$position" = attr ] && [ "${d#*: error: }" = "attribute value must be a literal" ] &&
        grep -q "^$loc: error: " "$crate/expected" && [ -z "${extra_at[$loc]:-}" ]; then
        extra_at[$loc]=1
        continue
      fi
      echo "$d" >>"$crate/actual"
    done <"$crate/diagnostics"
    unset extra_at
    sort -t: -k2,2n -k3,3n -s "$crate/expected" -o "$crate/expected"
    expect_same "diagnostics in $position position ($toolchain)" "$crate/expected" "$crate/actual" || {
      echo "--- the crate:" >&2; cat -n "$crate/src/lib.rs" >&2; status=1; }
  done
}

check_positions default cargo
# Nightly no longer adds the attribute error; the same table must hold.
if has_nightly; then
  check_positions nightly cargo +nightly
else
  echo "note: no nightly toolchain; checked the default toolchain only"
fi

# Without CARGO_MANIFEST_DIR (cargo always sets it, so a wrapper removes it
# for the fixture's own compilation): a relative path, the empty path, and
# an absolute one, which needs no base and so still expands.
crate=$work/no_manifest_dir
new_crate "$crate" no_manifest_dir
printf 'ok\n' >"$crate/ok.rs"
cat >"$crate/src/lib.rs" <<RS
pub const A: &str = include_doctest::include_doctest!("ok.rs");
pub const B: &str = include_doctest::include_doctest!("");
pub const C: &str = include_doctest::include_doctest!("$crate/ok.rs");
RS
printf '#!/bin/sh\nexec env -u CARGO_MANIFEST_DIR "$@"\n' >"$work/unset-manifest-dir"
chmod +x "$work/unset-manifest-dir"
cat >"$crate/expected" <<'TXT'
src/lib.rs:1:21: error: the CARGO_MANIFEST_DIR environment variable is not set
src/lib.rs:2:21: error: the CARGO_MANIFEST_DIR environment variable is not set
TXT
CARGO_TARGET_DIR=$work/target-default RUSTC_WORKSPACE_WRAPPER=$work/unset-manifest-dir \
  cargo build --offline --quiet --manifest-path "$crate/Cargo.toml" --message-format=short \
  >"$crate/stdout" 2>"$crate/stderr" || true
grep -E '^src/' "$crate/stderr" >"$crate/actual" || true
expect_same "diagnostics without CARGO_MANIFEST_DIR" "$crate/expected" "$crate/actual" || status=1

[ $status = 0 ] && echo "compile-fail diagnostics: all as expected"
exit $status
