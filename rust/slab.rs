//! The handle table: the objects the C++ engine refers to by number.

use proc_macro::{Literal, Span, TokenStream, TokenTree};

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
        let handle = u32::try_from(self.slots.len() + 1).ok()?;
        self.slots.push(Some(value));
        Some(handle)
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
        usize::try_from(handle.checked_sub(1)?).ok()
    }
}
