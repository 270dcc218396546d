//! Keep doctests in ordinary source files.
//!
//! A doctest written inside a doc comment gets no help from an editor, a
//! formatter or a linter. With this crate it lives in a file of its own,
//! and the documentation pulls it in:
//!
//! ```text
//! /// Parses a number.
//! ///
//! /// ```
//! #[doc = include_doctest::include_doctest!("examples/doctests/parse.rs")]
//! /// ```
//! pub fn parse(s: &str) -> u32 { /* ... */ }
//! ```
//!
//! The macro reads the file at compile time and returns it as one string
//! literal in the form rustdoc expects between the two fence lines:
//!
//! - a line ending in an empty `//` comment is hidden (rustdoc's `# ` prefix);
//! - the lines from one ending in `//{` to the next ending in `//}` are hidden;
//! - a marker counts only when the character before it is not `/`, so
//!   `///` (an empty doc-comment line) and `// see file:///` stay visible;
//! - the visible lines lose their common indentation (a tab counts as four
//!   columns) and start flush, so the page shows them exactly as written;
//! - the file's final line feed is dropped.
//!
//! The markers are comments, so the file stays valid Rust. Write it as a
//! whole program, with the `fn main` wrapper hidden in a `//{` ... `//}`
//! block, and make it a cargo example target (`[[example]]` with a `path`):
//! then rustfmt, clippy and the editor check it like any other code. A
//! visible line that rustdoc would take for a hidden one (`# x` inside a
//! raw string, say) is escaped so it shows and compiles as written.
//!
//! A relative path is taken relative to the directory of the package's
//! `Cargo.toml`. Every failure is a compile error at the offending token.
//!
//! The engine is written in C++ and compiled by this crate's build script,
//! so building it needs a C++20 compiler (g++ 11 or clang 13 or newer); set
//! `CXX` and `CXXFLAGS` to choose it and its flags, `AR` for the archiver
//! and `CXXSTDLIB` for the C++ runtime to link.

// The FFI module is the only place allowed `unsafe`.
#![deny(unsafe_code)]
#![cfg_attr(include_doctest_tracked_path, feature(proc_macro_tracked_path))]
#![cfg_attr(include_doctest_tracked_env, feature(proc_macro_tracked_env))]

extern crate proc_macro;

#[allow(unsafe_code)]
mod abi;
mod idt1;

// The operations of the table, in the crate root (see the file).
include!("host.rs");

/// Returns the file named by its string-literal argument as doctest text.
///
/// Use it as the value of a `doc` attribute between two fence lines:
///
/// ```text
/// /// ```
/// #[doc = include_doctest::include_doctest!("examples/doctests/parse.rs")]
/// /// ```
/// ```
///
/// The argument is a plain string literal without escape sequences, or a
/// raw string literal without hashes (`r"dir\file.rs"`). A relative path is
/// taken relative to `CARGO_MANIFEST_DIR`.
///
/// Lines ending in `//` and runs from `//{` to `//}` are hidden (a marker
/// right after another `/`, as in `///`, is text); visible lines are
/// dedented and start flush. The result is one string literal; any failure
/// is a `compile_error!` pointing at the argument, or at the invocation when
/// there is no argument or the variable is missing.
///
/// The macro can be wrapped in `macro_rules!` taking the path as
/// `$p:literal`.
///
/// `#[cfg_attr(doc, doc = include_doctest::include_doctest!("..."))]` keeps
/// the macro out of ordinary builds; rustdoc sets `cfg(doc)` both for
/// `cargo doc` and for `cargo test --doc`.
#[proc_macro]
pub fn include_doctest(input: proc_macro::TokenStream) -> proc_macro::TokenStream {
    abi::expand(input)
}
