#!/usr/bin/env bash
# Files that never end, through cargo: a FIFO with no writer (by a relative
# path and through a symlink) and /dev/zero by absolute path must each make
# `cargo build` fail at once with "not a regular file" at the literal,
# never block the compiler or let it grow until it is killed. Every build
# is bounded by `timeout` and an address-space limit, so a regression fails
# here instead of hanging or exhausting the machine.
source "$(dirname "$0")/common.sh"

work=$IDT_WORK_DIR
export CARGO_TARGET_DIR=$work/target
crate=$work/crate
new_crate "$crate" nonregular_files
mkfifo "$crate/pipe"
ln -s pipe "$crate/link_to_pipe"
printf 'ok\n' >"$crate/ok.rs"

prefix='pub const A: &str = include_doctest::include_doctest!('
# build ARGUMENT: one expansion of ARGUMENT in expression position.
build() {
  printf '%s%s);\n' "$prefix" "$1" >"$crate/src/lib.rs"
  # 4 GiB of address space is ample for rustc and bounds an endless read.
  ( ulimit -v 4194304
    timeout -k 5 20 cargo build --offline --quiet --manifest-path "$crate/Cargo.toml" --message-format=short ) \
    >"$crate/stdout" 2>"$crate/stderr"
}

# The macro itself is built first, so that the bounded builds only expand.
build '"ok.rs"' || { echo "FAIL: the crate does not build with a regular file" >&2; cat "$crate/stderr" >&2; exit 1; }

status=0
col=$((${#prefix} + 1))
for argument in '"pipe"' '"link_to_pipe"' '"/dev/zero"'; do
  path=${argument//\"/}
  build "$argument" && rc=0 || rc=$?
  if [ $rc = 124 ] || [ $rc = 137 ]; then
    echo "FAIL: $argument: cargo build did not finish within 20 s" >&2
    status=1
    continue
  fi
  [ $rc = 0 ] && { echo "FAIL: $argument: the crate compiled" >&2; status=1; continue; }
  expect_same "diagnostics for $argument" \
    <(echo "src/lib.rs:1:$col: error: I/O error (file $path) could not open: not a regular file") \
    <(grep -E '^src/[^ ]*: error: ' "$crate/stderr" || true) || { cat "$crate/stderr" >&2; status=1; }
done
[ $status = 0 ] && echo "files that are not regular: each refused at once"
exit $status
