#!/usr/bin/env bash
# The macro inside rustc and the include-doctest tool (the native host) must
# agree byte for byte on every file of a corpus: the fuzzers' seed inputs,
# the demo's examples and generated files full of markers, indentation,
# escapes the string literal must carry, and odd whitespace. For a file the
# tool refuses, the macro must fail with the same message.
source "$(dirname "$0")/common.sh"
tool=${INCLUDE_DOCTEST_TOOL:?the path of the include-doctest tool, set by ctest}
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target

good=$work/good
bad=$work/bad
new_crate "$good" differential_good
new_crate "$bad" differential_bad
mkdir -p "$good/corpus" "$bad/corpus"
corpus=$work/corpus
rm -rf "$corpus"
mkdir -p "$corpus"

for f in "$IDT_SOURCE_DIR"/fuzz/corpus/expand/* "$IDT_SOURCE_DIR"/examples/demo/doctests/*.rs; do
  [ -f "$f" ] && cp "$f" "$corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
done

# Generated files: lines drawn from fragments, with a fixed seed so that a
# failure can be reproduced.
fragments=(
  'let x = 1;' '    indented();' '\tafter_tab();' '\t    tab_then_spaces();' '  two();'
  'hidden(); //' 'hidden_trailing(); //   ' 'open() { //{' '//{' 'close(); //}' '//}'
  '# heading' '## two' '#' '#[attr]' '    # indented hash' 'let s = "quote \\" inside";'
  'real controls \x01 \x7f' 'path\\with\\backslashes' 'nul \\0 and \\x01 controls \\x7f' 'crlf line\r' 'lone \r inside'
  '\xc2\xa0nbsp first' '  \xe2\x80\x83em space' 'line\xe2\x80\xa8separator' 'caf\xc3\xa9 \xf0\x9f\xa6\x80'
  '' '   ' '\t' 'trailing spaces   ' 'not a marker // comment' 'url://{x}' 'x ///'
)
RANDOM=20240
for i in $(seq 1 40); do
  file=$corpus/generated-$i.rs
  : >"$file"
  for _ in $(seq 1 $((RANDOM % 24))); do
    printf "${fragments[RANDOM % ${#fragments[@]}]}\n" >>"$file"
  done
  # Some files end without a line feed, or with blank lines.
  case $((RANDOM % 4)) in
    0) printf 'last line without feed' >>"$file" ;;
    1) printf '\n\n' >>"$file" ;;
  esac
done

# printf cannot write a NUL byte from its format; the string literal must
# still carry one.
{ printf 'before nul '; head -c1 /dev/zero; printf ' after //\nshown\n'; } >"$corpus/generated-nul.rs"

: >"$bad/expected"
main="fn main() {
    let out = std::env::args().nth(1).expect(\"an output directory\");
    for (name, text) in ["
lib=""
line=0
for path in "$corpus"/*; do
  name=$(basename "$path")
  cp "$path" "$good/corpus/$name"
  if ! "$tool" --manifest-dir "$good" "corpus/$name" >"$work/$name.tool" 2>"$work/$name.err" </dev/null; then
    mv "$good/corpus/$name" "$bad/corpus/$name"
    line=$((line + 1))
    prefix="pub const C$line: &str = "
    invocation="include_doctest::include_doctest!("
    lib+="$prefix$invocation\"corpus/$name\");"$'\n'
    echo "src/lib.rs:$line:$((${#prefix} + ${#invocation} + 1)): $(head -n1 "$work/$name.err")" >>"$bad/expected"
    continue
  fi
  main+="
        (\"$name\", include_doctest::include_doctest!(\"corpus/$name\")),"
done
printf '%s\n        ]\n    {\n        std::fs::write(format!("{out}/{name}.macro"), text).expect("write");\n    }\n}\n' \
  "$main" >"$good/src/main.rs"

status=0
cargo run --offline --quiet --manifest-path "$good/Cargo.toml" -- "$work"
compared=0
for path in "$good"/corpus/*; do
  name=$(basename "$path")
  compared=$((compared + 1))
  if ! cmp -s "$work/$name.tool" "$work/$name.macro"; then
    echo "FAIL: $name: the macro and the tool differ (od -c, tool first):" >&2
    diff <(od -c "$work/$name.tool") <(od -c "$work/$name.macro") >&2 || true
    status=1
  fi
done

if [ -n "$lib" ]; then
  printf '%s' "$lib" >"$bad/src/lib.rs"
  cargo build --offline --quiet --manifest-path "$bad/Cargo.toml" --message-format=short \
    2>"$bad/stderr" && { echo "FAIL: the files the tool refuses expanded in rustc" >&2; status=1; }
  grep -E '^src/' "$bad/stderr" >"$bad/actual" || true
  expect_same "messages for the files the tool refuses" "$bad/expected" "$bad/actual" || status=1
fi
[ $status = 0 ] && echo "differential: $compared files identical, $line refused alike"
exit $status
