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

use abi::Token;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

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
pub fn include_doctest(input: TokenStream) -> TokenStream {
    // Every rule is the engine's: the glue only converts tokens both ways.
    let mut flat = Flat {
        tokens: Vec::new(),
        text: String::new(),
        spans: vec![Span::call_site()],
    };
    flat.push(input);
    if flat.text.len() > u32::MAX as usize || flat.tokens.len() >= u32::MAX as usize {
        return internal_error("the argument is too large");
    }
    let dir = std::env::var_os("CARGO_MANIFEST_DIR").map(os_bytes);
    let spans = &flat.spans;
    match abi::expand(&flat.tokens, &flat.text, dir.as_deref(), |tokens, text| {
        stream(tokens, text, spans)
    }) {
        Ok(Some(stream)) => stream,
        Ok(None) => internal_error("a token record of the expansion is malformed"),
        Err(what) => internal_error(what),
    }
}

/// The argument as records: each tree's kind, text (as the compiler prints
/// it) and span, a group followed by its contents. Span n + 1 is record n's.
struct Flat {
    tokens: Vec<Token>,
    text: String,
    spans: Vec<Span>,
}

impl Flat {
    fn push(&mut self, input: TokenStream) {
        for tree in input {
            let (kind, delimiter, spacing) = match &tree {
                TokenTree::Group(group) => (abi::KIND_GROUP, delimiter_code(group.delimiter()), 0),
                TokenTree::Ident(_) => (abi::KIND_IDENT, 0, 0),
                TokenTree::Punct(punct) => (
                    abi::KIND_PUNCT,
                    0,
                    (punct.spacing() == Spacing::Joint) as u32,
                ),
                TokenTree::Literal(_) => (abi::KIND_LITERAL, 0, 0),
            };
            let text = tree.to_string();
            let at = self.tokens.len();
            self.tokens.push(Token {
                kind,
                delimiter,
                spacing,
                span: self.spans.len() as u32,
                text: self.text.len() as u32,
                len: text.len() as u32,
                count: 0,
            });
            self.text.push_str(&text);
            self.spans.push(tree.span());
            if let TokenTree::Group(group) = tree {
                self.push(group.stream());
                self.tokens[at].count = (self.tokens.len() - at - 1) as u32;
            }
        }
    }
}

fn delimiter_code(delimiter: Delimiter) -> u32 {
    match delimiter {
        Delimiter::Parenthesis => abi::DELIMITER_PARENTHESIS,
        Delimiter::Brace => abi::DELIMITER_BRACE,
        Delimiter::Bracket => abi::DELIMITER_BRACKET,
        Delimiter::None => abi::DELIMITER_NONE,
    }
}

/// The engine's answer as tokens, declaring what it names as tracked;
/// `None` when a record is malformed.
fn stream(tokens: &[Token], text: &[u8], spans: &[Span]) -> Option<TokenStream> {
    let mut out = TokenStream::new();
    let mut i = 0;
    while i < tokens.len() {
        let token = tokens[i];
        let start = token.text as usize;
        let end = start.checked_add(token.len as usize)?;
        let text_of = std::str::from_utf8(text.get(start..end)?).ok()?;
        let span = *spans.get(token.span as usize)?;
        let next = i
            + 1
            + if token.kind == abi::KIND_GROUP {
                token.count as usize
            } else {
                0
            };
        let mut tree = match token.kind {
            abi::KIND_GROUP => {
                let delimiter = [
                    Delimiter::Parenthesis,
                    Delimiter::Brace,
                    Delimiter::Bracket,
                    Delimiter::None,
                ]
                .get(token.delimiter as usize)?;
                TokenTree::Group(Group::new(
                    *delimiter,
                    stream(tokens.get(i + 1..next)?, text, spans)?,
                ))
            }
            abi::KIND_IDENT => TokenTree::Ident(Ident::new(text_of, span)),
            abi::KIND_PUNCT => {
                let spacing = if token.spacing == abi::SPACING_JOINT {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                TokenTree::Punct(Punct::new(text_of.chars().next()?, spacing))
            }
            abi::KIND_STRING => TokenTree::Literal(Literal::string(text_of)),
            abi::KIND_PATH => {
                track_path(text_of);
                i = next;
                continue;
            }
            abi::KIND_ENV => {
                track_env(text_of);
                i = next;
                continue;
            }
            _ => return None,
        };
        tree.set_span(span);
        out.extend(Some(tree));
        i = next;
    }
    Some(out)
}

/// `compile_error!("internal error in include_doctest: WHAT")` at the call
/// site, for what left the engine no answer to give.
fn internal_error(what: &str) -> TokenStream {
    let message = Literal::string(&["internal error in include_doctest: ", what].concat());
    let group = Group::new(Delimiter::Parenthesis, TokenTree::Literal(message).into());
    let trees = [
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(group),
    ];
    trees.into_iter().collect()
}

#[cfg(include_doctest_tracked_path)]
fn track_path(path: &str) {
    proc_macro::tracked::path(path);
}

/// This compiler cannot declare files; the build tool's own rules apply.
#[cfg(not(include_doctest_tracked_path))]
fn track_path(_path: &str) {}

#[cfg(include_doctest_tracked_env)]
fn track_env(name: &str) {
    let _ = proc_macro::tracked::env_var(name);
}

#[cfg(not(include_doctest_tracked_env))]
fn track_env(_name: &str) {}

/// A value's bytes as the OS holds them.
#[cfg(unix)]
fn os_bytes(value: std::ffi::OsString) -> Vec<u8> {
    std::os::unix::ffi::OsStringExt::into_vec(value)
}

/// Elsewhere a value that is not Unicode is read with U+FFFD in its place.
#[cfg(not(unix))]
fn os_bytes(value: std::ffi::OsString) -> Vec<u8> {
    value.to_string_lossy().into_owned().into_bytes()
}
