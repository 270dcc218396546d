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
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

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
    let mut flat = Flat { tokens: Vec::new(), text: String::new(), spans: Vec::new() };
    flat.spans.push(Span::call_site());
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
    abi::expand(&flat, dir.as_deref())
}

/// The argument as records, a group followed by its contents, with their
/// text as the compiler prints it and their spans (span n + 1 is record n's).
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
                    // By name: the order of `Delimiter`'s variants is the compiler's.
                    let code = match g.delimiter() {
                        Delimiter::Parenthesis => 0,
                        Delimiter::Brace => 1,
                        Delimiter::Bracket => 2,
                        Delimiter::None => 3,
                    };
                    (abi::KIND_GROUP, code, 0)
                }
                TokenTree::Ident(_) => (abi::KIND_IDENT, 0, 0),
                TokenTree::Punct(p) => {
                    (abi::KIND_PUNCT, 0, matches!(p.spacing(), Spacing::Joint) as u32)
                }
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

    /// Records `from..end` of the engine's answer as tokens, declaring what
    /// they name as tracked; `None` when a record is malformed.
    fn stream(&self, answer: &[Token], text: &str, from: usize, end: usize) -> Option<TokenStream> {
        let (mut out, mut at) = (TokenStream::new(), from);
        while at < end {
            let token = &answer[at];
            at += 1;
            let (span, inner) = (token.span as usize, token.count as usize);
            // Every index checked here, so that indexing below cannot fail.
            let fits = span < self.spans.len() && inner <= end - at;
            if !fits || token.delimiter > 3 || token.spacing > 1 {
                return None;
            }
            let start = token.text as usize;
            let text_of = text.get(start..start.checked_add(token.len as usize)?)?;
            let mut tree = match token.kind {
                abi::KIND_GROUP => {
                    at += inner;
                    let inner = self.stream(answer, text, at - inner, at)?;
                    TokenTree::Group(Group::new(abi::DELIMITERS[token.delimiter as usize], inner))
                }
                abi::KIND_IDENT => TokenTree::Ident(Ident::new(text_of, self.spans[span])),
                // Punct::new panics on any other text.
                abi::KIND_PUNCT => match text_of.as_bytes() {
                    [c] if b"=<>!~+-*/%^&|@.,;:#$?'".contains(c) => {
                        let spacing = [Spacing::Alone, Spacing::Joint][token.spacing as usize];
                        TokenTree::Punct(Punct::new(*c as char, spacing))
                    }
                    _ => return None,
                },
                abi::KIND_STRING => TokenTree::Literal(Literal::string(text_of)),
                abi::KIND_PATH | abi::KIND_ENV => {
                    // Declared where this compiler tracks them, else the build tool's rules apply.
                    #[cfg(include_doctest_tracked_path)]
                    if token.kind == abi::KIND_PATH {
                        proc_macro::tracked::path(text_of);
                    }
                    #[cfg(include_doctest_tracked_env)]
                    if token.kind == abi::KIND_ENV {
                        let _ = proc_macro::tracked::env_var(text_of);
                    }
                    continue;
                }
                _ => return None,
            };
            tree.set_span(self.spans[span]);
            out.extend(Some(tree));
        }
        Some(out)
    }
}

/// `compile_error!` at the call site for what left the engine no answer.
fn internal_error(what: &str) -> TokenStream {
    let mut message = String::new();
    message.push_str("internal error in include_doctest: ");
    message.push_str(what);
    let mut out = TokenStream::new();
    out.extend(Some(TokenTree::Ident(Ident::new("compile_error", Span::call_site()))));
    out.extend(Some(TokenTree::Punct(Punct::new('!', Spacing::Alone))));
    let message = TokenStream::from(TokenTree::Literal(Literal::string(&message)));
    out.extend(Some(TokenTree::Group(Group::new(Delimiter::Parenthesis, message))));
    out
}
