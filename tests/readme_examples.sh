#!/usr/bin/env bash
# The README's examples are what the code does: the parse example's text
# agrees with the include-doctest tool (`·` in the README marks a space),
# the stack example is the demo crate's own doctest (which
# cargo_demo_doctests runs and cargo_demo_lint formats and lints) with the
# rendering that cargo_rendered_html checks, and every `console` block's
# commands print what it shows.
#
# readme_examples.sh SOURCE_DIR TOOL WORK_DIR
set -euo pipefail
src=$1 tool=$2 work=$3
readme=$src/README.md
rm -rf "$work" && mkdir -p "$work"
status=0

# The body of the first fenced block after the first line matching PATTERN.
block_after() {
  awk -v pat="$1" '
    state == 0 && $0 ~ pat { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { found = 1; exit }
    state == 2 { print }
    END { exit !found }
  ' "$readme" || { echo "FAIL: README has no code block after /$1/" >&2; exit 1; }
}

# same NAME EXPECTED_FILE ACTUAL_FILE
same() {
  if ! diff -u --label "README: $1" --label "actual: $1" "$2" "$3"; then
    echo "FAIL: README's $1 differs from the actual one (diff above)" >&2
    status=1
  fi
}

# The tool prints no final line feed; the README's blocks end in one.
expand() { "$tool" "$1"; echo; }
dots() { sed 's/·/ /g'; }

block_after '^`doctests/parse.rs` is an ordinary Rust file' >"$work/parse.rs"
block_after '^and rustdoc receives' | dots >"$work/parse.readme"
expand "$work/parse.rs" >"$work/parse.actual"
same "parse.rs expansion" "$work/parse.readme" "$work/parse.actual"

block_after '^`examples/stack.rs`:$' >"$work/stack.rs"
same "stack.rs (examples/demo/doctests/stack.rs)" "$work/stack.rs" "$src/examples/demo/doctests/stack.rs"
# "the page shows the four visible lines": the rendering that
# cargo_rendered_html checks, and the expansion's visible lines.
expand "$src/examples/demo/doctests/stack.rs" | grep -v '^#' >"$work/stack.visible"
same "stack.rs rendering (tests/cargo/html_expected/stack.txt)" "$work/stack.visible" "$src/tests/cargo/html_expected/stack.txt"
[ "$(wc -l <"$work/stack.visible")" = 4 ] || { echo "FAIL: stack.rs does not show four lines" >&2; status=1; }
tr '\n' ' ' <"$readme" | grep -q 'the page shows the four visible lines, *moved left by four columns\.' ||
  { echo "FAIL: README no longer says what the stack page shows; update this check" >&2; status=1; }

# Each "$ command" line of a console block, and the lines after it up to the
# next command, become cmd.N and want.N.
awk -v dir="$work" '
  /^```console$/ { inside = 1; next }
  inside && /^```/ { inside = 0; next }
  inside && /^\$ / { n++; print substr($0, 3) >(dir "/cmd." n); printf "" >(dir "/want." n); next }
  inside && n { print >(dir "/want." n) }
  END { print n + 0 >(dir "/count") }
' "$readme"
commands=$(cat "$work/count")
[ "$commands" -gt 0 ] || { echo "FAIL: README has no console example" >&2; exit 1; }
PATH=$(dirname "$tool"):$PATH
for ((i = 1; i <= commands; i++)); do
  # The output as a terminal shows it, a missing final line feed aside;
  # the exit status is the tool tests' business.
  (cd "$src" && bash -c "$(cat "$work/cmd.$i")" 2>&1 || true) >"$work/got.$i"
  [ -s "$work/got.$i" ] && [ -n "$(tail -c 1 "$work/got.$i")" ] && echo >>"$work/got.$i"
  same "output of \$ $(cat "$work/cmd.$i")" "$work/want.$i" "$work/got.$i"
done

[ $status = 0 ] && echo "README: the parse expansion, the demo's stack example and $commands console commands agree"
exit $status
