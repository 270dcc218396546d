// The crate's page: one file beside the text it becomes, and the recipes.
#![doc = include_str!("crate-docs.md")]
// The FFI module is the only place allowed `unsafe`.
#![deny(unsafe_code)]
#![cfg_attr(include_doctest_tracked_path, feature(proc_macro_tracked_path))]
#![cfg_attr(include_doctest_tracked_env, feature(proc_macro_tracked_env))]

extern crate proc_macro;

#[allow(unsafe_code)]
mod abi;

use abi::Token;
use proc_macro::{Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Returns the file named by its string-literal argument as doctest text,
/// for a `doc` attribute between two fence lines:
///
/// ```text
/// /// ```
/// #[doc = include_doctest::include_doctest!("examples/parse.rs")]
/// /// ```
/// ```
///
/// The path is a plain string literal without escape sequences, or a raw
/// string literal without hashes (`r"dir\file.rs"`); a relative one is taken
/// relative to `CARGO_MANIFEST_DIR`. A second literal names a region of the
/// file to show, `include_doctest!("examples/tour.rs", "push")`. Each
/// literal may come through `macro_rules!` as `$p:literal`. Any failure is a
/// `compile_error!` at the offending token, or at the invocation when there
/// is none or the variable is missing.
#[proc_macro]
pub fn include_doctest(input: TokenStream) -> TokenStream {
    // Every rule is the engine's: the glue converts tokens both ways only.
    let mut flat = Flat { tokens: Vec::new(), text: String::new(), spans: vec![Span::call_site()] };
    flat.push(input);
    if flat.text.len() > u32::MAX as usize || flat.tokens.len() >= u32::MAX as usize {
        return internal_error("the argument is too large");
    }
    let dir = std::env::var_os("CARGO_MANIFEST_DIR");
    // The value's bytes as the OS holds them; elsewhere one that is not
    // Unicode is read with U+FFFD in its place.
    #[cfg(unix)]
    let dir = dir.map(std::os::unix::ffi::OsStringExt::into_vec);
    #[cfg(not(unix))]
    let dir = dir.map(|value| value.to_string_lossy().into_owned().into_bytes());
    let answer = abi::expand(&flat.tokens, &flat.text, dir.as_deref(), &flat.spans);
    match answer {
        Ok(Some(stream)) => stream,
        Ok(None) => internal_error("a token record of the expansion is malformed"),
        Err(what) => internal_error(what),
    }
}

/// The argument as records: each tree's kind, its text as the compiler
/// prints it, and its span (span n + 1 is record n's), a group followed by
/// its contents.
struct Flat {
    tokens: Vec<Token>,
    text: String,
    spans: Vec<Span>,
}

impl Flat {
    fn push(&mut self, input: TokenStream) {
        for tree in input {
            let (kind, delimiter, spacing) = match &tree {
                TokenTree::Group(g) => {
                    let code = abi::DELIMITERS.iter().position(|&d| d == g.delimiter());
                    (abi::KIND_GROUP, code.unwrap_or(0) as u32, 0)
                }
                TokenTree::Ident(_) => (abi::KIND_IDENT, 0, 0),
                TokenTree::Punct(p) => (abi::KIND_PUNCT, 0, (p.spacing() == Spacing::Joint) as u32),
                TokenTree::Literal(_) => (abi::KIND_LITERAL, 0, 0),
            };
            let (text, string) = (self.text.len() as u32, tree.to_string());
            let (at, span, len) = (self.tokens.len(), self.spans.len() as u32, string.len() as u32);
            self.tokens.push(Token { kind, delimiter, spacing, span, text, len, count: 0 });
            self.text.push_str(&string);
            self.spans.push(tree.span());
            if let TokenTree::Group(group) = tree {
                self.push(group.stream());
                self.tokens[at].count = (self.tokens.len() - at - 1) as u32;
            }
        }
    }
}

/// The engine's answer as tokens, declaring what it names as tracked;
/// `None` when a record is malformed.
fn stream(tokens: &[Token], text: &[u8], spans: &[Span]) -> Option<TokenStream> {
    let mut out = TokenStream::new();
    let mut i = 0;
    while let Some(token) = tokens.get(i) {
        let start = token.text as usize;
        let bytes = text.get(start..start.checked_add(token.len as usize)?)?;
        let text_of = std::str::from_utf8(bytes).ok()?;
        let span = *spans.get(token.span as usize)?;
        i += 1;
        let mut tree = match token.kind {
            abi::KIND_GROUP => {
                let inner = tokens.get(i..i.checked_add(token.count as usize)?)?;
                i += inner.len();
                let delimiter = *abi::DELIMITERS.get(token.delimiter as usize)?;
                TokenTree::Group(Group::new(delimiter, stream(inner, text, spans)?))
            }
            abi::KIND_IDENT => TokenTree::Ident(Ident::new(text_of, span)),
            abi::KIND_PUNCT => {
                let spacing = *[Spacing::Alone, Spacing::Joint].get(token.spacing as usize)?;
                // Punct::new panics on any other text.
                let char = match text_of.as_bytes() {
                    [c] if b"=<>!~+-*/%^&|@.,;:#$?'".contains(c) => *c as char,
                    _ => return None,
                };
                TokenTree::Punct(Punct::new(char, spacing))
            }
            abi::KIND_STRING => TokenTree::Literal(Literal::string(text_of)),
            abi::KIND_PATH | abi::KIND_ENV => {
                declare(token.kind, text_of);
                continue;
            }
            _ => return None,
        };
        tree.set_span(span);
        out.extend(Some(tree));
    }
    Some(out)
}

/// Declares a file or a variable the expansion read, where this compiler
/// can track it; elsewhere the build tool's own rules apply.
#[allow(unused_variables)]
fn declare(kind: u32, name: &str) {
    #[cfg(include_doctest_tracked_path)]
    if kind == abi::KIND_PATH {
        proc_macro::tracked::path(name);
    }
    #[cfg(include_doctest_tracked_env)]
    if kind == abi::KIND_ENV {
        let _ = proc_macro::tracked::env_var(name);
    }
}

/// `compile_error!` at the call site for what left the engine no answer;
/// `what` is plain text, needing no escapes.
fn internal_error(what: &str) -> TokenStream {
    let call = "compile_error!(\"internal error in include_doctest: ".to_owned() + what + "\")";
    call.parse().unwrap_or_default()
}
