#!/usr/bin/env bash
# The macro wrapped in macro_rules!: the compiler hands a $p:literal or
# $p:expr fragment over inside an invisible group, which the macro looks
# through. Each wrapper runs in a #[doc = ...] attribute (as a doctest, so
# the text reaches rustdoc) and in expression position (a unit test checks
# the value); a wrapper given a non-literal fails with the macro's message
# at the argument, with every toolchain installed.
source "$(dirname "$0")/common.sh"

work=$IDT_WORK_DIR

wrappers=$(cat <<'RS'
macro_rules! lit { ($p:literal) => { include_doctest::include_doctest!($p) } }
macro_rules! ex { ($p:expr) => { include_doctest::include_doctest!($p) } }
macro_rules! tt { ($p:tt) => { include_doctest::include_doctest!($p) } }
// Wrappers of wrappers: a fragment passed on is wrapped again.
macro_rules! lit_lit { ($p:literal) => { lit!($p) } }
macro_rules! ex_ex { ($p:expr) => { ex!($p) } }
macro_rules! lit_ex { ($p:literal) => { ex!($p) } }
// A region literal after the path, wrapped the same ways.
macro_rules! lit2 { ($p:literal, $r:literal) => { include_doctest::include_doctest!($p, $r) } }
macro_rules! ex2 { ($p:expr, $r:expr) => { include_doctest::include_doctest!($p, $r,) } }
RS
)
# The file every valid case names: a doctest, so that rustdoc runs it
# (hidden lines are compiled too). Its one region holds every line but the
# region lines, so showing it gives the whole file's text.
ok_file='// region: r
let x = 1; //
assert_eq!(x, 1); //
// endregion'
ok_text='# // region: r\n# let x = 1; \n# assert_eq!(x, 1); \n# // endregion'

# wrapper | argument | message ("ok": expands to the file's text) | where
# (arg: at the argument as written; def: at the `$p` that hands it to the
# macro, the span rustc gives an invisible group, for a fragment that is
# not one token tree; +N: N bytes into the argument)
cases=$(cat <<'TABLE'
lit|"ok.rs"|ok
ex|"ok.rs"|ok
tt|"ok.rs"|ok
lit_lit|"ok.rs"|ok
ex_ex|"ok.rs"|ok
lit_ex|"ok.rs"|ok
ex|r"ok.rs"|ok
ex_ex|r"back\slash.rs"|ok
ex|foo|expected literal, found "foo"
ex|1 + 1|expected literal, found "1 + 1"|def
ex_ex|(foo)|expected literal, found "(foo)"
ex|b"ok.rs"|not a string literal
lit_lit|"ok.rs"suffix|not a string literal
ex_ex|"ok\trs"|escape sequences are unsupported
lit2|"ok.rs", "r"|ok
ex2|r"ok.rs", "r"|ok
lit2|"ok.rs", "nope"|no region `nope` in ok.rs; its regions: `r`|+9
ex2|"ok.rs", foo|expected a region name, a string literal, after `,`, found "foo"|+9
lit|"missing.rs"|I/O error (file missing.rs) could not open: No such file or directory (os error 2)
TABLE
)

# definition_site WRAPPER: LINE:COL of the `$p` in WRAPPER's call of the
# macro (the wrappers are the first lines of every crate).
definition_site() {
  local n=0 text
  while IFS= read -r text; do
    n=$((n + 1))
    case $text in "macro_rules! $1 "*)
      local head='include_doctest::include_doctest!('
      local before=${text%%"$head"*}
      echo "$n:$((${#before} + ${#head} + 1))"
      return ;;
    esac
  done <<<"$wrappers"
}

status=0
# check TOOLCHAIN CARGO...: the valid cases in one crate (cargo test runs
# the doctests and the unit test), the failing ones in one crate per
# position (cargo build must fail with exactly the expected diagnostics).
check() {
  local toolchain=$1
  shift
  export CARGO_TARGET_DIR=$work/target-$toolchain
  local ok=$work/$toolchain-ok
  new_crate "$ok" wrappers_ok
  printf '%s\n' "$ok_file" >"$ok/ok.rs"
  printf '%s\n' "$ok_file" >"$ok/back\\slash.rs"
  { echo "$wrappers"; echo; } >"$ok/src/lib.rs"
  local n=0 doctests=0 asserts=""
  while IFS='|' read -r wrapper arg message; do
    n=$((n + 1))
    [ "$message" = ok ] || continue
    printf '/// ```\n#[doc = %s!(%s)]\n/// ```\npub struct S%s;\npub const C%s: &str = %s!(%s);\n' \
      "$wrapper" "$arg" $n $n "$wrapper" "$arg" >>"$ok/src/lib.rs"
    asserts+="    assert_eq!(super::C$n, \"$ok_text\", r#\"$wrapper!($arg)\"#);"$'\n'
    doctests=$((doctests + 1))
  done <<<"$cases"
  printf '#[cfg(test)]\nmod tests {\n#[test]\nfn values() {\n%s}\n}\n' "$asserts" >>"$ok/src/lib.rs"
  if ! "$@" test --offline --manifest-path "$ok/Cargo.toml" >"$ok/out" 2>&1; then
    echo "FAIL: $toolchain: the valid wrappers do not all pass" >&2
    cat "$ok/out" >&2; cat -n "$ok/src/lib.rs" >&2; status=1
  elif ! grep -q "^test result: ok. $doctests passed" "$ok/out"; then
    echo "FAIL: $toolchain: expected $doctests passing doctests" >&2; cat "$ok/out" >&2; status=1
  fi

  for position in attr expr; do
    local crate=$work/$toolchain-fail-$position
    new_crate "$crate" "wrappers_$position"
    printf '%s\n' "$ok_file" >"$crate/ok.rs"
    { echo "$wrappers"; } >"$crate/src/lib.rs"
    : >"$crate/expected"
    local line
    line=$(($(wc -l <"$crate/src/lib.rs") + 1))
    n=0
    while IFS='|' read -r wrapper arg message where; do
      n=$((n + 1))
      [ "$message" = ok ] && continue
      case $position in
        attr) prefix="#[doc = $wrapper!(" suffix=$')]\npub struct S'$n';' ;;
        expr) prefix="pub const C$n: &str = $wrapper!(" suffix=');' ;;
      esac
      printf '%s%s%s\n' "$prefix" "$arg" "$suffix" >>"$crate/src/lib.rs"
      if [ "$where" = def ]; then
        echo "src/lib.rs:$(definition_site "$wrapper"): error: $message" >>"$crate/expected"
      elif [ "${where#+}" != "$where" ]; then
        echo "src/lib.rs:$line:$((${#prefix} + 1 + ${where#+})): error: $message" >>"$crate/expected"
      else
        echo "src/lib.rs:$line:$((${#prefix} + 1)): error: $message" >>"$crate/expected"
      fi
      line=$((line + 1 + $(printf '%s' "$suffix" | wc -l)))
    done <<<"$cases"
    "$@" build --offline --quiet --manifest-path "$crate/Cargo.toml" --message-format=short \
      >"$crate/stdout" 2>"$crate/stderr" &&
      { echo "FAIL: $toolchain $position: the crate compiled" >&2; status=1; continue; }
    # Stable also rejects an attribute's value that is not yet a literal,
    # at a place of its own choosing: compile_fail.sh pins that for the
    # plain macro, so here the line is dropped. Warnings do not matter.
    grep -E '^src/[^ ]*: error: ' "$crate/stderr" | sort -t: -k2,2n -k3,3n -s |
      { if [ $position = attr ]; then grep -v ': error: attribute value must be a literal$'; else cat; fi; } \
      >"$crate/actual" || true
    sort -t: -k2,2n -k3,3n -s "$crate/expected" -o "$crate/expected"
    expect_same "wrapper diagnostics in $position position ($toolchain)" "$crate/expected" "$crate/actual" || {
      echo "--- the crate:" >&2; cat -n "$crate/src/lib.rs" >&2; status=1; }
  done
}

check default cargo
if has_nightly; then
  check nightly cargo +nightly
else
  echo "note: no nightly toolchain; checked the default toolchain only"
fi
[ $status = 0 ] && echo "macro_rules! wrappers: all as expected"
exit $status
