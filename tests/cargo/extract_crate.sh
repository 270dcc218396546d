#!/usr/bin/env bash
# include-doctest extract on real crates from Debian's Rust source packages
# (scripts/setup.sh installs them) and on the demo crate with its doctests
# written back inline: every doctest has the same outcome under
# cargo test --doc before and after, and every rendered code block is the
# same. The crates are copied, their optional dependencies dropped (there is
# no registry), and include-doctest added as a path dependency.
source "$(dirname "$0")/common.sh"
work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
tool=${INCLUDE_DOCTEST_TOOL:?the include-doctest tool, set by ctest}
registry=/usr/share/cargo/registry

# The doctests' outcomes, by name without the line number (which moves).
outcomes() {
  { cargo test --offline --doc --manifest-path "$1/Cargo.toml" 2>&1 || true; } |
    sed -n 's/^test \(.*\) (line [0-9]*)\( - compile fail\| - should panic\)* \.\.\. \(.*\)$/\1\2 \3/p' |
    sort
}

# Every rendered code block of the crate's pages (the source pages aside),
# one file per page, in page order.
blocks() {
  local crate=$1 out=$2
  rm -rf "$CARGO_TARGET_DIR/doc"
  cargo doc --offline --quiet --no-deps --manifest-path "$crate/Cargo.toml" 2>"$out.log"
  python3 - "$CARGO_TARGET_DIR/doc" "$out" <<'PY'
import os, re, sys
doc, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
for root, dirs, files in os.walk(doc):
    dirs[:] = [d for d in dirs if d not in ("src", "static.files", "implementors")]
    for f in files:
        if not f.endswith(".html"):
            continue
        page = open(os.path.join(root, f), encoding="utf-8").read()
        pres = re.findall(r"<pre[^>]*>.*?</pre>", page, re.S)
        # Source links carry line numbers, which move; the blocks do not.
        pres = [re.sub(r'href="[^"]*src/[^"]*"', 'href=SRC', p) for p in pres]
        if pres:
            name = os.path.relpath(os.path.join(root, f), doc).replace("/", "__")
            open(os.path.join(out, name), "w", encoding="utf-8").write("\n".join(pres) + "\n")
PY
}

# compare NAME CRATE [EXTRACT OPTIONS...]: outcomes and blocks, extract,
# outcomes and blocks again.
compare() {
  local name=$1 crate=$2
  shift 2
  outcomes "$crate" >"$work/$name.before"
  blocks "$crate" "$work/$name.html-before"
  [ -s "$work/$name.before" ] || { echo "FAIL: $name has no doctests to compare" >&2; exit 1; }
  [ -n "$(ls -A "$work/$name.html-before")" ] ||
    { echo "FAIL: $name renders no code blocks to compare" >&2; exit 1; }

  "$tool" extract --manifest-dir "$crate" "$@" >"$work/$name.extract"
  moved=$(grep -c ': moved to ' "$work/$name.extract" || true)
  [ "$moved" -gt 0 ] || { cat "$work/$name.extract"; echo "FAIL: nothing extracted from $name" >&2; exit 1; }

  outcomes "$crate" >"$work/$name.after"
  blocks "$crate" "$work/$name.html-after"
  expect_same "$name: doctest outcomes" "$work/$name.before" "$work/$name.after"
  diff -ru "$work/$name.html-before" "$work/$name.html-after" || {
    echo "FAIL: $name: rendered code blocks differ" >&2
    exit 1
  }
  echo "$name: $moved blocks moved ($(wc -l <"$work/$name.after") doctests, same outcomes, same rendered blocks)"
}

# The demo with each macro call replaced by the comment lines it stands
# for, as a crate that has not moved its doctests yet would have them.
demo=$work/demo
rm -rf "$demo" && cp -r "$IDT_SOURCE_DIR/examples/demo" "$demo"
sed -i "s|^include-doctest = { path = \"../..\" }|include-doctest = { path = \"$IDT_SOURCE_DIR\" }|" "$demo/Cargo.toml"
python3 - "$demo" "$tool" <<'PY'
import re, subprocess, sys
demo, tool = sys.argv[1], sys.argv[2]
path = demo + "/src/lib.rs"
out = []
call = re.compile(r'^(\s*)#(!?)\[(?:cfg_attr\(doc, )?doc = include_doctest::include_doctest!\("([^"]*)"(?:, "([^"]*)")?\)\)?\]$')
for line in open(path).read().split("\n"):
    m = call.match(line)
    if not m:
        out.append(line)
        continue
    region = ["--region", m.group(4)] if m.group(4) else []
    text = subprocess.run([tool, "--manifest-dir", demo, *region, m.group(3)], check=True,
                          capture_output=True).stdout.decode()
    comment = m.group(1) + ("//!" if m.group(2) else "///")
    out += [comment + (" " + l if l else "") for l in text.split("\n")]
open(path, "w").write("\n".join(out))
PY
if grep -n 'include_doctest!' "$demo/src/lib.rs"; then echo "FAIL: a call was not inlined" >&2; exit 1; fi
compare demo "$demo" --out extracted

# copy_crate NAME DIR: Debian's copy of crate NAME, ready to build here.
copy_crate() {
  local name=$1 crate=$2 src
  src=$(ls -d "$registry/$name"-[0-9]* 2>/dev/null | sort -V | tail -n 1 || true)
  if [ -z "$src" ]; then
    echo "FAIL: no $registry/$name-*: run scripts/setup.sh (Debian: apt-get install librust-$name-dev)" >&2
    exit 1
  fi
  rm -rf "$crate" && cp -r "$src" "$crate" && chmod -R u+w "$crate"
  rm -f "$crate/.cargo-checksum.json" "$crate/Cargo.lock"
  python3 - "$crate/Cargo.toml" "$IDT_SOURCE_DIR" <<'PY'
import re, sys
path, source = sys.argv[1], sys.argv[2]
s = open(path).read()
# Optional and dev dependencies need a registry; no doctest uses them here.
s = re.sub(r"(?ms)^\[(dev-)?dependencies\.[^\]]+\]\n.*?(?=^\[|\Z)", "", s)
s = re.sub(r"(?m)^serde = \[.*\]\n", "", s)
s += '\n[dependencies.include-doctest]\npath = "%s"\n\n[workspace]\n' % source
open(path, "w").write(s)
PY
}

checked=1
for name in either semver scopeguard; do
  copy_crate "$name" "$work/$name"
  compare "$name" "$work/$name"
  checked=$((checked + 1))
done
# With the fn main wrapper written out where rustdoc would add it.
copy_crate either "$work/either-main"
compare either-main "$work/either-main" --main
grep -q '(with fn main)' "$work/either-main.extract" || { echo "FAIL: --main wrapped nothing" >&2; exit 1; }
echo "extract: $checked crates, same doctests before and after"
