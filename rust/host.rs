//! The operations of the C function table, each one `proc_macro` call on
//! objects looked up by handle. `None` means failure: a stale or wrong
//! handle, or text the compiler refuses; the caller turns it into a status.

use crate::idt1::{
    DELIMITER_BRACE, DELIMITER_BRACKET, DELIMITER_NONE, DELIMITER_PARENTHESIS, KIND_GROUP,
    KIND_IDENT, KIND_LITERAL, KIND_PUNCT, SPACING_ALONE, SPACING_JOINT,
};
use crate::slab::Slab;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::OsString;
use std::num::NonZeroU32;

/// Everything one expansion has handed out; dropped when it returns.
pub(crate) struct Tables {
    pub(crate) streams: Slab<TokenStream>,
    trees: Slab<TokenTree>,
    literals: Slab<Literal>,
    spans: Slab<Span>,
}

impl Tables {
    pub(crate) fn new() -> Self {
        Tables {
            streams: Slab::new(),
            trees: Slab::new(),
            literals: Slab::new(),
            spans: Slab::new(),
        }
    }

    pub(crate) fn first_tree(&mut self, stream: u32) -> Option<u32> {
        match self.streams.get(stream)?.clone().into_iter().next() {
            Some(tree) => self.trees.alloc(tree).map(NonZeroU32::get),
            None => Some(0),
        }
    }

    pub(crate) fn kind(&self, tree: u32) -> Option<u32> {
        Some(match self.trees.get(tree)? {
            TokenTree::Group(_) => KIND_GROUP,
            TokenTree::Ident(_) => KIND_IDENT,
            TokenTree::Punct(_) => KIND_PUNCT,
            TokenTree::Literal(_) => KIND_LITERAL,
        })
    }

    pub(crate) fn tree_span(&mut self, tree: u32) -> Option<u32> {
        let span = self.trees.get(tree)?.span();
        self.span_handle(span)
    }

    pub(crate) fn tree_text(&self, tree: u32) -> Option<String> {
        Some(self.trees.get(tree)?.to_string())
    }

    pub(crate) fn as_literal(&mut self, tree: u32) -> Option<u32> {
        let literal = match self.trees.get(tree)? {
            TokenTree::Literal(literal) => literal.clone(),
            _ => return None,
        };
        self.literals.alloc(literal).map(NonZeroU32::get)
    }

    pub(crate) fn literal_span(&mut self, literal: u32) -> Option<u32> {
        let span = self.literals.get(literal)?.span();
        self.span_handle(span)
    }

    pub(crate) fn literal_text(&self, literal: u32) -> Option<String> {
        Some(self.literals.get(literal)?.to_string())
    }

    pub(crate) fn call_site(&mut self) -> Option<u32> {
        self.span_handle(Span::call_site())
    }

    pub(crate) fn string_literal(&mut self, text: &str) -> Option<u32> {
        self.literals
            .alloc(Literal::string(text))
            .map(NonZeroU32::get)
    }

    pub(crate) fn literal_tree(&mut self, literal: u32) -> Option<u32> {
        let literal = self.literals.take(literal)?;
        self.trees
            .alloc(TokenTree::Literal(literal))
            .map(NonZeroU32::get)
    }

    /// Panics, like `Ident::new`, when `name` is not an identifier.
    pub(crate) fn ident(&mut self, name: &str, span: u32) -> Option<u32> {
        let span = *self.spans.get(span)?;
        self.trees
            .alloc(TokenTree::Ident(Ident::new(name, span)))
            .map(NonZeroU32::get)
    }

    /// Panics, like `Punct::new`, when `ch` is not an operator character.
    pub(crate) fn punct(&mut self, ch: u32, spacing: u32) -> Option<u32> {
        let spacing = match spacing {
            SPACING_ALONE => Spacing::Alone,
            SPACING_JOINT => Spacing::Joint,
            _ => return None,
        };
        let punct = Punct::new(char::from_u32(ch)?, spacing);
        self.trees
            .alloc(TokenTree::Punct(punct))
            .map(NonZeroU32::get)
    }

    pub(crate) fn group(&mut self, delimiter: u32, stream: u32) -> Option<u32> {
        let delimiter = match delimiter {
            DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
            DELIMITER_BRACE => Delimiter::Brace,
            DELIMITER_BRACKET => Delimiter::Bracket,
            DELIMITER_NONE => Delimiter::None,
            _ => return None,
        };
        let stream = self.streams.take(stream)?;
        self.trees
            .alloc(TokenTree::Group(Group::new(delimiter, stream)))
            .map(NonZeroU32::get)
    }

    pub(crate) fn set_span(&mut self, tree: u32, span: u32) -> Option<()> {
        let span = *self.spans.get(span)?;
        self.trees.get_mut(tree)?.set_span(span);
        Some(())
    }

    pub(crate) fn new_stream(&mut self) -> Option<u32> {
        self.streams.alloc(TokenStream::new()).map(NonZeroU32::get)
    }

    pub(crate) fn push(&mut self, stream: u32, tree: u32) -> Option<()> {
        // Check the stream first so that a bad one does not consume the tree.
        self.streams.get(stream)?;
        let tree = self.trees.take(tree)?;
        self.streams.get_mut(stream)?.extend(std::iter::once(tree));
        Some(())
    }

    #[cfg(include_doctest_tracked_path)]
    pub(crate) fn track_path(&mut self, path: &str) -> Option<()> {
        proc_macro::tracked::path(path);
        Some(())
    }

    /// This compiler cannot declare files; the build tool's own rules apply.
    #[cfg(not(include_doctest_tracked_path))]
    pub(crate) fn track_path(&mut self, _path: &str) -> Option<()> {
        Some(())
    }

    pub(crate) fn group_delimiter(&self, tree: u32) -> Option<u32> {
        match self.trees.get(tree)? {
            TokenTree::Group(group) => Some(match group.delimiter() {
                Delimiter::Parenthesis => DELIMITER_PARENTHESIS,
                Delimiter::Brace => DELIMITER_BRACE,
                Delimiter::Bracket => DELIMITER_BRACKET,
                Delimiter::None => DELIMITER_NONE,
            }),
            _ => None,
        }
    }

    pub(crate) fn group_stream(&mut self, tree: u32) -> Option<u32> {
        let stream = match self.trees.get(tree)? {
            TokenTree::Group(group) => group.stream(),
            _ => return None,
        };
        self.streams.alloc(stream).map(NonZeroU32::get)
    }

    pub(crate) fn tree_count(&self, stream: u32) -> Option<u32> {
        let count = self.streams.get(stream)?.clone().into_iter().count();
        Some(u32::try_from(count).unwrap_or(u32::MAX))
    }

    /// Declared to the compiler where it can track it, so that a change
    /// reruns the expansion; read through `std::env`, whose lock guards
    /// against a host that sets variables between expansions.
    #[cfg(include_doctest_tracked_env)]
    pub(crate) fn env_var(&self, name: &str) -> Option<OsString> {
        let _ = proc_macro::tracked::env_var(name);
        std::env::var_os(name)
    }

    #[cfg(not(include_doctest_tracked_env))]
    pub(crate) fn env_var(&self, name: &str) -> Option<OsString> {
        std::env::var_os(name)
    }

    fn span_handle(&mut self, span: Span) -> Option<u32> {
        self.spans.alloc(span).map(NonZeroU32::get)
    }
}

/// `compile_error!("message")` at the call site, for the one case where the
/// engine could not build tokens through the table.
pub(crate) fn compile_error(message: &str) -> TokenStream {
    let message = TokenStream::from(TokenTree::Literal(Literal::string(message)));
    TokenStream::from_iter([
        TokenTree::Ident(Ident::new("compile_error", Span::call_site())),
        TokenTree::Punct(Punct::new('!', Spacing::Alone)),
        TokenTree::Group(Group::new(Delimiter::Parenthesis, message)),
    ])
}
