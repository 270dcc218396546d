// The operations of the C function table, each one `proc_macro` call on
// objects looked up by handle. `None` means failure: a stale handle, one
// of another kind, or text the compiler refuses; the caller turns it into
// a status. The objects themselves live in one table, `Slab`, below.
//
// lib.rs includes this file into the crate root rather than declaring it a
// module: in an incremental (path-dependency) build each module of a crate
// is a codegen unit of its own, and each unit costs more than its code.

use crate::idt1::{
    DELIMITER_BRACE, DELIMITER_BRACKET, DELIMITER_NONE, DELIMITER_PARENTHESIS, KIND_GROUP,
    KIND_IDENT, KIND_LITERAL, KIND_PUNCT, SPACING_ALONE, SPACING_JOINT,
};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::OsString;

/// Everything one expansion has handed out; dropped when it returns.
pub(crate) struct Tables {
    objects: Slab,
}

impl Tables {
    pub(crate) fn new() -> Self {
        Tables {
            objects: Slab::new(),
        }
    }

    pub(crate) fn alloc_stream(&mut self, stream: TokenStream) -> Option<u32> {
        self.objects.alloc(Object::Stream(stream))
    }

    fn stream(&self, handle: u32) -> Option<&TokenStream> {
        match self.objects.get(handle)? {
            Object::Stream(stream) => Some(stream),
            _ => None,
        }
    }

    /// Takes the stream out; a handle of another kind is left alone.
    pub(crate) fn take_stream(&mut self, handle: u32) -> Option<TokenStream> {
        self.stream(handle)?;
        match self.objects.take(handle)? {
            Object::Stream(stream) => Some(stream),
            _ => None,
        }
    }

    fn tree(&self, handle: u32) -> Option<&TokenTree> {
        match self.objects.get(handle)? {
            Object::Tree(tree) => Some(tree),
            _ => None,
        }
    }

    fn take_tree(&mut self, handle: u32) -> Option<TokenTree> {
        self.tree(handle)?;
        match self.objects.take(handle)? {
            Object::Tree(tree) => Some(tree),
            _ => None,
        }
    }

    fn literal(&self, handle: u32) -> Option<&Literal> {
        match self.objects.get(handle)? {
            Object::Literal(literal) => Some(literal),
            _ => None,
        }
    }

    fn span(&self, handle: u32) -> Option<Span> {
        match self.objects.get(handle)? {
            Object::Span(span) => Some(*span),
            _ => None,
        }
    }

    fn new_tree(&mut self, tree: TokenTree) -> Option<u32> {
        self.objects.alloc(Object::Tree(tree))
    }

    fn new_span(&mut self, span: Span) -> Option<u32> {
        self.objects.alloc(Object::Span(span))
    }

    pub(crate) fn first_tree(&mut self, stream: u32) -> Option<u32> {
        match self.stream(stream)?.clone().into_iter().next() {
            Some(tree) => self.new_tree(tree),
            None => Some(0),
        }
    }

    pub(crate) fn kind(&self, tree: u32) -> Option<u32> {
        Some(match self.tree(tree)? {
            TokenTree::Group(_) => KIND_GROUP,
            TokenTree::Ident(_) => KIND_IDENT,
            TokenTree::Punct(_) => KIND_PUNCT,
            TokenTree::Literal(_) => KIND_LITERAL,
        })
    }

    pub(crate) fn tree_span(&mut self, tree: u32) -> Option<u32> {
        let span = self.tree(tree)?.span();
        self.new_span(span)
    }

    pub(crate) fn tree_text(&self, tree: u32) -> Option<String> {
        Some(self.tree(tree)?.to_string())
    }

    pub(crate) fn as_literal(&mut self, tree: u32) -> Option<u32> {
        let literal = match self.tree(tree)? {
            TokenTree::Literal(literal) => literal.clone(),
            _ => return None,
        };
        self.objects.alloc(Object::Literal(literal))
    }

    pub(crate) fn literal_span(&mut self, literal: u32) -> Option<u32> {
        let span = self.literal(literal)?.span();
        self.new_span(span)
    }

    pub(crate) fn literal_text(&self, literal: u32) -> Option<String> {
        Some(self.literal(literal)?.to_string())
    }

    pub(crate) fn call_site(&mut self) -> Option<u32> {
        self.new_span(Span::call_site())
    }

    pub(crate) fn string_literal(&mut self, text: &str) -> Option<u32> {
        self.objects.alloc(Object::Literal(Literal::string(text)))
    }

    pub(crate) fn literal_tree(&mut self, literal: u32) -> Option<u32> {
        self.literal(literal)?;
        let literal = match self.objects.take(literal)? {
            Object::Literal(literal) => literal,
            _ => return None,
        };
        self.new_tree(TokenTree::Literal(literal))
    }

    /// Panics, like `Ident::new`, when `name` is not an identifier.
    pub(crate) fn ident(&mut self, name: &str, span: u32) -> Option<u32> {
        let span = self.span(span)?;
        self.new_tree(TokenTree::Ident(Ident::new(name, span)))
    }

    /// Panics, like `Punct::new`, when `ch` is not an operator character.
    pub(crate) fn punct(&mut self, ch: u32, spacing: u32) -> Option<u32> {
        let spacing = match spacing {
            SPACING_ALONE => Spacing::Alone,
            SPACING_JOINT => Spacing::Joint,
            _ => return None,
        };
        let punct = Punct::new(char::from_u32(ch)?, spacing);
        self.new_tree(TokenTree::Punct(punct))
    }

    pub(crate) fn group(&mut self, delimiter: u32, stream: u32) -> Option<u32> {
        let delimiter = match delimiter {
            DELIMITER_PARENTHESIS => Delimiter::Parenthesis,
            DELIMITER_BRACE => Delimiter::Brace,
            DELIMITER_BRACKET => Delimiter::Bracket,
            DELIMITER_NONE => Delimiter::None,
            _ => return None,
        };
        let stream = self.take_stream(stream)?;
        self.new_tree(TokenTree::Group(Group::new(delimiter, stream)))
    }

    pub(crate) fn set_span(&mut self, tree: u32, span: u32) -> Option<()> {
        let span = self.span(span)?;
        match self.objects.get_mut(tree)? {
            Object::Tree(tree) => tree.set_span(span),
            _ => return None,
        }
        Some(())
    }

    pub(crate) fn new_stream(&mut self) -> Option<u32> {
        self.alloc_stream(TokenStream::new())
    }

    pub(crate) fn push(&mut self, stream: u32, tree: u32) -> Option<()> {
        // Check the stream first so that a bad one does not consume the tree.
        self.stream(stream)?;
        let tree = self.take_tree(tree)?;
        match self.objects.get_mut(stream)? {
            Object::Stream(stream) => stream.extend(Some(tree)),
            _ => return None,
        }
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
        match self.tree(tree)? {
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
        let stream = match self.tree(tree)? {
            TokenTree::Group(group) => group.stream(),
            _ => return None,
        };
        self.alloc_stream(stream)
    }

    pub(crate) fn tree_count(&self, stream: u32) -> Option<u32> {
        let count = self.stream(stream)?.clone().into_iter().count();
        // Plain comparisons rather than `try_from`, whose module would be
        // one more codegen unit.
        Some(if count > u32::MAX as usize {
            u32::MAX
        } else {
            count as u32
        })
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
}

/// `compile_error!("message")` at the call site, for the one case where the
/// engine could not build tokens through the table.
pub(crate) fn compile_error(message: &str) -> TokenStream {
    let message = TokenStream::from(TokenTree::Literal(Literal::string(message)));
    let mut out = TokenStream::new();
    out.extend(Some(TokenTree::Ident(Ident::new(
        "compile_error",
        Span::call_site(),
    ))));
    out.extend(Some(TokenTree::Punct(Punct::new('!', Spacing::Alone))));
    out.extend(Some(TokenTree::Group(Group::new(
        Delimiter::Parenthesis,
        message,
    ))));
    out
}

/// An object of one expansion. One table holds all four kinds, so that a
/// handle of one kind passed where another is expected finds nothing, and
/// the table's code is compiled once rather than once per kind.
pub(crate) enum Object {
    Stream(TokenStream),
    Tree(TokenTree),
    Literal(Literal),
    Span(Span),
}

/// Objects addressed by nonzero `u32` handles for one expansion. Slots are
/// never reused, so a stale handle (one already taken) finds nothing instead
/// of a newer object.
pub(crate) struct Slab {
    slots: Vec<Option<Object>>,
}

impl Slab {
    pub(crate) fn new() -> Self {
        Slab { slots: Vec::new() }
    }

    /// `None` only if the table is full (2^32 - 1 objects).
    pub(crate) fn alloc(&mut self, value: Object) -> Option<u32> {
        let handle = self.slots.len() + 1;
        if handle > u32::MAX as usize {
            return None;
        }
        self.slots.push(Some(value));
        Some(handle as u32)
    }

    pub(crate) fn get(&self, handle: u32) -> Option<&Object> {
        self.slots.get(Self::index(handle)?)?.as_ref()
    }

    pub(crate) fn get_mut(&mut self, handle: u32) -> Option<&mut Object> {
        self.slots.get_mut(Self::index(handle)?)?.as_mut()
    }

    pub(crate) fn take(&mut self, handle: u32) -> Option<Object> {
        self.slots.get_mut(Self::index(handle)?)?.take()
    }

    fn index(handle: u32) -> Option<usize> {
        if handle == 0 {
            None
        } else {
            // usize has at least 32 bits wherever rustc runs.
            Some((handle - 1) as usize)
        }
    }
}
