# Sourced by the cargo-driven tests. ctest sets IDT_SOURCE_DIR (the
# repository), IDT_WORK_DIR (this test's scratch directory under the build
# tree, where the cargo target directories live) and CXX/CXXFLAGS for the
# engine that build.rs compiles.
set -euo pipefail

[ -d "$HOME/.cargo/bin" ] && case ":$PATH:" in *":$HOME/.cargo/bin:"*) ;; *) PATH="$HOME/.cargo/bin:$PATH" ;; esac
export PATH
command -v cargo >/dev/null || { echo "cargo not found: install a Rust toolchain or put cargo on PATH" >&2; exit 1; }

: "${IDT_SOURCE_DIR:?set by ctest}" "${IDT_WORK_DIR:?set by ctest}"
mkdir -p "$IDT_WORK_DIR"
export CARGO_TERM_COLOR=never
# ctest passes CXX and CXXFLAGS; build.rs would prefer these over them.
unset HOST_CXX HOST_CXXFLAGS $(compgen -v | grep -E '^CXX(FLAGS)?_' || true)

# Whether a nightly toolchain is installed (rustup's "+nightly").
has_nightly() { cargo +nightly --version >/dev/null 2>&1; }

# IDT_TOOLCHAIN runs the test with another Rust than the default: "nightly",
# or a version such as 1.63, taken from the distribution's /usr/bin when it
# is that version (Debian's rustc and cargo are 1.63), else from rustup.
case ${IDT_TOOLCHAIN:-} in
  "") ;;
  nightly)
    has_nightly || { echo "SKIP: no nightly toolchain"; exit 0; }
    export RUSTUP_TOOLCHAIN=nightly ;;
  *)
    if /usr/bin/rustc --version 2>/dev/null | grep -q "^rustc ${IDT_TOOLCHAIN//./\\.}\." &&
        [ -x /usr/bin/cargo ] && [ -x /usr/bin/rustdoc ]; then
      PATH=/usr/bin:$PATH
    elif rustup run "$IDT_TOOLCHAIN" cargo --version >/dev/null 2>&1; then
      export RUSTUP_TOOLCHAIN=$IDT_TOOLCHAIN
    else
      echo "SKIP: no Rust $IDT_TOOLCHAIN (Debian: apt-get install rustc cargo)"
      exit 0
    fi ;;
esac

# The .cpp files the build script compiles: every one under src/ but the
# native host's.
engine_sources() {
  find "$IDT_SOURCE_DIR/src" -path "$IDT_SOURCE_DIR/src/native" -prune -o -name '*.cpp' -print
}

# copy_package DIR: a fresh copy of the crate's package at DIR, to edit.
copy_package() {
  rm -rf "$1" && mkdir -p "$1"
  (cd "$IDT_SOURCE_DIR" && cp -r Cargo.toml build-script README.md rust src include "$1/")
}
# A sed script for src/rustc/macro.cpp: the engine throws what it never
# throws, on any argument.
# shellcheck disable=SC2034
engine_throws='s/^  Result<bool> done = macro_main(/  struct Fault {};\n  if (input.count != 0) throw Fault{};\n&/'

# expect_same NAME EXPECTED_FILE ACTUAL_FILE: fails with a diff.
expect_same() {
  if ! diff -u --label "expected $1" --label "actual $1" "$2" "$3"; then
    echo "FAIL: $1 differs (see the diff above)" >&2
    return 1
  fi
}

# new_crate DIR NAME [PATH]: a fresh fixture crate at DIR depending on the
# crate under test, or on the copy of it at PATH.
new_crate() {
  local dir=$1 name=$2 dependency=${3:-$IDT_SOURCE_DIR}
  rm -rf "$dir"
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "$name"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
include-doctest = { path = "$dependency" }

[workspace]
TOML
}
