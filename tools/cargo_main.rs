//! The `include-doctest` command for `cargo install --features cli`: the
//! program is the C++ tool, whose `main` the build script compiles and
//! links into this binary, so there is no Rust `main` here.
#![no_main]
