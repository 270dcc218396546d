//! Handle tables: the objects the C++ engine refers to by number.

use std::num::NonZeroU32;

/// Objects addressed by nonzero `u32` handles for one expansion. Slots are
/// never reused, so a stale handle (one already taken) finds nothing instead
/// of a newer object.
pub(crate) struct Slab<T> {
    slots: Vec<Option<T>>,
}

impl<T> Slab<T> {
    pub(crate) fn new() -> Self {
        Slab { slots: Vec::new() }
    }

    /// `None` only if the table is full (2^32 - 1 objects).
    pub(crate) fn alloc(&mut self, value: T) -> Option<NonZeroU32> {
        let handle = u32::try_from(self.slots.len() + 1)
            .ok()
            .and_then(NonZeroU32::new)?;
        self.slots.push(Some(value));
        Some(handle)
    }

    pub(crate) fn get(&self, handle: u32) -> Option<&T> {
        self.slots.get(Self::index(handle)?)?.as_ref()
    }

    pub(crate) fn get_mut(&mut self, handle: u32) -> Option<&mut T> {
        self.slots.get_mut(Self::index(handle)?)?.as_mut()
    }

    pub(crate) fn take(&mut self, handle: u32) -> Option<T> {
        self.slots.get_mut(Self::index(handle)?)?.take()
    }

    fn index(handle: u32) -> Option<usize> {
        usize::try_from(handle.checked_sub(1)?).ok()
    }
}
