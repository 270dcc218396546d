//! The Rust copy of src/rustc/idt1.h, and the one call into the engine.
//! All of the crate's `unsafe` is here.

use crate::{internal_error, Flat};
use proc_macro::{Delimiter, TokenStream};
use std::os::raw::c_char;
use std::ptr::{null, null_mut};

/// `struct idt1_token`: one token tree, its text in a buffer beside it.
#[repr(C)]
pub(crate) struct Token {
    pub(crate) kind: u32,
    pub(crate) delimiter: u32,
    pub(crate) spacing: u32,
    pub(crate) span: u32,
    pub(crate) text: u32,
    pub(crate) len: u32,
    pub(crate) count: u32,
}

const VERSION: u32 = 3;
const OK: i32 = 0;
const ERROR_VERSION: i32 = -1;
pub(crate) const KIND_GROUP: u32 = 0;
pub(crate) const KIND_IDENT: u32 = 1;
pub(crate) const KIND_PUNCT: u32 = 2;
pub(crate) const KIND_LITERAL: u32 = 3;
pub(crate) const KIND_STRING: u32 = 4;
pub(crate) const KIND_PATH: u32 = 5;
pub(crate) const KIND_ENV: u32 = 6;
/// In the order of IDT1_DELIMITER_*; IDT1_SPACING_* is Alone, Joint.
pub(crate) const DELIMITERS: [Delimiter; 4] =
    [Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket, Delimiter::None];

// The layout the header pins: its size, alignment and each field 4 bytes after the one before
// (without 1.77's `offset_of!`: a record of distinct words, read back, shows each field's place).
const _: () = {
    assert!(std::mem::size_of::<Token>() == 28 && std::mem::align_of::<Token>() == 4);
    // SAFETY: both are 28 bytes (transmute checks it) of plain integers, so
    // every bit pattern of one is a value of the other.
    let t: Token = unsafe { std::mem::transmute([0u32, 1, 2, 3, 4, 5, 6]) };
    assert!(t.kind == 0 && t.delimiter == 1 && t.spacing == 2 && t.span == 3);
    assert!(t.text == 4 && t.len == 5 && t.count == 6);
};

// Pointers with their lengths, as the header pairs them.
#[rustfmt::skip]
extern "C" {
    fn idt1_expand(
        version: u32,
        input: *const Token, input_count: usize,
        text: *const c_char, text_len: usize,
        manifest_dir: *const c_char, manifest_dir_len: usize,
        output: *mut *mut Token, output_count: *mut usize,
        output_text: *mut *mut c_char, output_text_len: *mut usize,
    ) -> i32;
    fn idt1_free(output: *mut Token, output_text: *mut c_char);
}

/// Runs the engine once on the argument and converts its answer while it
/// lives; what leaves no answer is an internal error.
pub(crate) fn expand(flat: &Flat, manifest_dir: Option<&[u8]>) -> TokenStream {
    let (dir, dir_len) = match manifest_dir {
        Some(dir) => (dir.as_ptr(), dir.len()),
        None => (null(), 0),
    };
    let (mut out, mut count, mut out_text, mut out_len) = (null_mut(), 0, null_mut(), 0);
    // SAFETY: the inputs are live slices and the outputs live locals for the
    // call, which keeps no pointer to either. On IDT1_OK the answer is
    // `count` records and `out_len` bytes at non-null pointers, owned by the
    // engine until idt1_free, which runs once the answer is converted.
    unsafe {
        #[rustfmt::skip]
        let status = idt1_expand(
            VERSION,
            flat.tokens.as_ptr(), flat.tokens.len(),
            flat.text.as_ptr().cast(), flat.text.len(),
            dir.cast(), dir_len,
            &mut out, &mut count,
            &mut out_text, &mut out_len,
        );
        if status == ERROR_VERSION {
            return internal_error("the Rust glue and the C++ engine are of different versions");
        } else if status != OK {
            return internal_error("out of memory");
        }
        let tokens = std::slice::from_raw_parts(out, count);
        let bytes = std::slice::from_raw_parts(out_text.cast::<u8>(), out_len);
        let answer = match std::str::from_utf8(bytes) {
            Ok(text) => flat.stream(tokens, text, 0, count),
            Err(_) => None,
        };
        idt1_free(out, out_text);
        answer.unwrap_or_else(|| internal_error("a token record of the expansion is malformed"))
    }
}
