#!/usr/bin/env bash
# The demo's whole-program examples put their block markers on lines of
# their own, the layout rustfmt leaves alone; html.sh checks what they
# render to, so together these show a formatted file gives the intended
# doctest. (rustfmt moves a comment that follows "{" onto the next line.)
source "$(dirname "$0")/common.sh"
command -v rustfmt >/dev/null || { echo "rustfmt not found" >&2; exit 1; }
cd "$IDT_SOURCE_DIR/examples/demo/doctests"
rustfmt --edition 2021 --check stack.rs eval.rs
echo "the formatted examples are unchanged by rustfmt"
