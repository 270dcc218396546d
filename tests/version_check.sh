#!/usr/bin/env bash
# The project has one version, kept in Cargo.toml. Everything that shows a
# version must show that one: CMake's project version (read from
# Cargo.toml at configure time, so this catches a broken read), the tool's
# --version, and the newest entry of CHANGELOG.md.
#
# version_check.sh SOURCE_DIR CMAKE_VERSION [TOOL]
set -euo pipefail
src=$1 cmake_version=$2 tool=${3:-}

# The version key of the [package] table, not of a dependency.
cargo_version=$(awk '
  /^\[/ { in_package = ($0 == "[package]") }
  in_package && /^version *=/ { gsub(/^version *= *"|".*$/, ""); print; exit }
' "$src/Cargo.toml")
# The first release heading: "## 0.1.0 ..." or "## [0.1.0] ...".
changelog_version=$(sed -nE 's/^## \[?([0-9][^] ]*)\]?( .*)?$/\1/p' "$src/CHANGELOG.md" | head -n 1)

status=0
check() {
  if [ "$2" != "$cargo_version" ]; then
    echo "FAIL: $1 says '$2', Cargo.toml says '$cargo_version'" >&2
    status=1
  fi
}
[ -n "$cargo_version" ] || { echo "FAIL: no version in Cargo.toml's [package]" >&2; exit 1; }
check "CMake's project(VERSION)" "$cmake_version"
check "CHANGELOG.md's newest entry" "$changelog_version"
if [ -n "$tool" ]; then
  tool_output=$("$tool" --version)
  check "include-doctest --version" "${tool_output#include-doctest }"
fi
[ $status = 0 ] && echo "version $cargo_version everywhere"
exit $status
