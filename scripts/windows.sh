#!/usr/bin/env bash
# Builds the engine, the native host, the unit tests and the tool as Windows
# programs (MinGW-w64) and runs them under Wine: the unit tests, the README's
# examples, and the tool on every fixture file, whose output must be the
# Linux build's byte for byte.
#
# The README checks and the version check run the tool as a Linux command,
# so ctest leaves them out here (the `mingw` test preset); this script runs
# the README checks itself, through a wrapper that starts the tool in Wine.
#
#   INCLUDE_DOCTEST_LINUX_TOOL  the Linux tool to compare with (default: the
#                               ci preset's, built if need be)
set -euo pipefail
cd "$(dirname "$0")/.."
include_doctest_windows=1
source scripts/setup.sh

root=$PWD
build=$root/build/mingw
work=$build/compare
# Debian's wine64 package puts both here, off PATH.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver64 || echo /usr/lib/wine/wineserver64)

# A private prefix, and no dialogs offering to install Mono or Gecko.
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads the command line in the locale's character set.
export LC_ALL=C.UTF-8
mkdir -p "$build"
# Keeps cargo out of the prefix, whose Z: drive is / (see the toolchain file).
[ -f "$build/Cargo.toml" ] ||
  printf '# Not a package: keeps cargo from walking into the Wine prefix.\n' >"$build/Cargo.toml"

# One server for the whole run: every program after the first then starts
# in a fraction of a second. Wine's helper processes outlive the programs,
# so they get no pipe of ours; the build already runs the tests to list
# them, so the server comes first.
echo "=== Wine: starting its server (the first run creates $WINEPREFIX)"
# The server needs the prefix's folder to exist, else it quits at once and
# every program starts a server of its own, seconds each. (It fails when
# this prefix's server is already up, which is as good.)
mkdir -p "$WINEPREFIX"
"$wineserver" -p >/dev/null 2>&1 </dev/null || true
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
"$wine64" wineboot --init >/dev/null 2>&1 </dev/null

echo "=== preset: mingw"
cmake --preset mingw
cmake --build --preset mingw
ctest --preset mingw

tool_exe=$build/tools/include-doctest.exe
mkdir -p "$work/bin"
cat >"$work/bin/include-doctest" <<EOF
#!/usr/bin/env bash
exec "$wine64" "$tool_exe" "\$@"
EOF
chmod +x "$work/bin/include-doctest"

status=0 compared=0 failed=0
echo "=== README examples through the Windows tool"
bash tests/readme_examples.sh "$root" "$work/bin/include-doctest" "$work/readme" || status=1

# The Linux tool to compare with: the ci preset's, unless one is given.
linux_tool=${INCLUDE_DOCTEST_LINUX_TOOL:-}
if [ -z "$linux_tool" ]; then
  cmake --preset ci >/dev/null
  cmake --build --preset ci --target include-doctest >/dev/null
  linux_tool=$root/build/ci/tools/include-doctest
fi

# The cause after "could not open:" or "read failed:" is the system's own
# text and number, which differ by design (as std::io::Error's do); all else
# must agree.
# A directory, for one, is refused when it is opened on Windows, as by
# std::fs, and when it is read on Linux.
os_cause() {
  sed -E 's/(could not open|read failed|could not write to standard output): .* \(os error -?[0-9]+\)/(an OS error)/'
}

# run NAME OUT_DIR TOOL ARGS...: stdout (or into $RUN_STDOUT), stderr and
# the exit status.
run() {
  local name=$1 out=$2 tool=$3
  shift 3
  local status=0
  : >"$out/$name.out"
  "$tool" "$@" >"${RUN_STDOUT:-$out/$name.out}" 2>"$out/$name.err" </dev/null || status=$?
  echo "$status" >"$out/$name.status"
}

compare() {
  local name=$1 f
  for f in out status err; do
    if [ $f = err ] && grep -q '(os error' "$work/linux/$name.err"; then
      os_cause <"$work/linux/$name.err" >"$work/linux/$name.err.cmp"
      os_cause <"$work/windows/$name.err" >"$work/windows/$name.err.cmp"
      f=err.cmp
    fi
    if ! cmp -s "$work/linux/$name.$f" "$work/windows/$name.$f"; then
      echo "FAIL: $name: the Windows tool's $f differs from the Linux tool's:" >&2
      diff <(od -c "$work/linux/$name.$f") <(od -c "$work/windows/$name.$f") | head -20 >&2
      status=1 failed=$((failed + 1))
    fi
  done
  compared=$((compared + 1))
}

echo "=== the tool on the fixture files: Windows against Linux"
rm -rf "$work/linux" "$work/windows" && mkdir -p "$work/linux" "$work/windows"
# Paths as given on the command line, relative, so that messages agree.
mapfile -t files < <(find fuzz/corpus/expand fuzz/corpus/classify fuzz/corpus/utf8 \
  examples/demo/doctests -type f | LC_ALL=C sort)
# A name and text beyond ASCII, which reach the Windows tool as UTF-16.
mkdir -p "$work/fixtures"
printf '  // \xc3\xa9t\xc3\xa9 //\n  let s = "\xe6\x97\xa5\xe6\x9c\xac";\r\n' \
  >"$work/fixtures/$(printf 'caf\xc3\xa9 \xe6\x97\xa5.rs')"
mapfile -t -O ${#files[@]} files < <(cd "$root" && find "${work#$root/}/fixtures" -type f)
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "no fixture $f" >&2; exit 1; }
done
files+=(missing.rs examples)
i=0
for f in "${files[@]}"; do
  i=$((i + 1))
  name=file-$i
  run "$name" "$work/linux" "$linux_tool" "$f"
  run "$name" "$work/windows" "$wine64" "$tool_exe" "$f"
  compare "$name"
done
# The macro's own path: arguments as Rust tokens, relative to the manifest
# directory, which cargo on Windows hands over with backslashes.
windows_manifest_dir="Z:${root//\//\\}"
args=()
for f in fuzz/corpus/argument/*; do args+=("$(cat "$f")"); done
for f in "${files[@]}"; do args+=("r\"$f\""); done
i=0
for arg in "${args[@]}"; do
  i=$((i + 1))
  CARGO_MANIFEST_DIR=$root run "arg-$i" "$work/linux" "$linux_tool" --arg "$arg"
  CARGO_MANIFEST_DIR=$windows_manifest_dir run "arg-$i" "$work/windows" "$wine64" \
    "$tool_exe" --arg "$arg"
  compare "arg-$i"
done
# Usage errors, help and version.
usage=("" "--help" "--version" "--frobnicate" "a.rs b.rs" "--arg" "--arg x a.rs")
i=0
for u in "${usage[@]}"; do
  i=$((i + 1))
  read -ra words <<<"$u"
  run "usage-$i" "$work/linux" "$linux_tool" "${words[@]}"
  run "usage-$i" "$work/windows" "$wine64" "$tool_exe" "${words[@]}"
  compare "usage-$i"
done
# A write that fails is a failure: Wine hands the Windows tool Linux's
# /dev/full, which it sees as a full disk.
RUN_STDOUT=/dev/full run full "$work/linux" "$linux_tool" README.md
RUN_STDOUT=/dev/full run full "$work/windows" "$wine64" "$tool_exe" README.md
compare full

echo "Windows tool: $compared runs compared with the Linux tool's ($failed differ)"
exit $status
