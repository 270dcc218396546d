//! The C boundary: the function table of src/rustc/idt1_host.h, its
//! callbacks and the call into the engine. All of the crate's `unsafe` is
//! here.
//!
//! Every callback catches panics and returns a status; the abort that Rust
//! applies to a panic leaving an `extern "C"` function is only a backstop.

// `is_null` and `str::len` would each add a std module's codegen unit to an
// incremental build (see `put`).
#![allow(clippy::cmp_null, clippy::needless_as_bytes)]

use crate::idt1::{HostTable, Sink, Status, ERROR, OK, VERSION};
use crate::{compile_error, Tables};
use proc_macro::TokenStream;
use std::borrow::Cow;
use std::ffi::c_void;
use std::os::raw::c_char;
use std::panic::{catch_unwind, AssertUnwindSafe};

extern "C" {
    fn idt1_expand(
        table: *const HostTable,
        input: u32,
        output: *mut u32,
        message: Sink,
        message_ctx: *mut c_void,
    ) -> Status;
}

/// One expansion: the engine's tokens, or the message it handed back as
/// text because it could not build tokens through the table.
pub(crate) fn expand(input: TokenStream) -> TokenStream {
    let mut tables = Tables::new();
    let input = match tables.alloc_stream(input) {
        Some(input) => input,
        None => return compile_error(""),
    };
    let table = HostTable {
        // The engine checks both before using any other field.
        size: std::mem::size_of::<HostTable>() as u32,
        version: VERSION,
        ctx: (&mut tables as *mut Tables).cast(),
        first_tree,
        kind,
        tree_span,
        tree_text,
        as_literal,
        literal_span,
        literal_text,
        call_site,
        string_literal,
        literal_tree,
        ident,
        punct,
        group,
        set_span,
        new_stream,
        push,
        track_path,
        group_delimiter,
        group_stream,
        tree_count,
        env_var,
    };
    let mut output = 0u32;
    let mut message = Vec::<u8>::new();
    // SAFETY: `table` and `tables` outlive the call, which is synchronous;
    // the engine uses `ctx` only through the callbacks below, which never
    // run concurrently, and does not keep any pointer past the return.
    let status = unsafe {
        idt1_expand(
            &table,
            input,
            &mut output,
            append,
            (&mut message as *mut Vec<u8>).cast(),
        )
    };
    if status == OK {
        if let Some(stream) = tables.take_stream(output) {
            return stream;
        }
    }
    // Matched rather than dereferenced: `Cow`'s `Deref` would be one more
    // codegen unit in an incremental build.
    match String::from_utf8_lossy(&message) {
        Cow::Borrowed(text) => compile_error(text),
        Cow::Owned(text) => compile_error(&text),
    }
}

/// Runs `f` on the expansion's tables. Panics and failures become ERROR.
/// `f` is a trait object so that the unwinding machinery is compiled once
/// for all the callbacks instead of once per closure.
fn with_tables(ctx: *mut c_void, f: &mut dyn FnMut(&mut Tables) -> Option<()>) -> Status {
    let result = catch_unwind(AssertUnwindSafe(|| {
        // SAFETY: `ctx` is the `&mut Tables` that `expand` put in the table,
        // alive for the whole call into the engine; callbacks run one at a
        // time, so this is the only reference in use.
        let tables = unsafe { &mut *ctx.cast::<Tables>() };
        f(tables)
    }));
    match result {
        Ok(Some(())) => OK,
        _ => ERROR,
    }
}

/// Writes `value` to `out`; a null `out` is a failure.
fn put(out: *mut u32, value: u32) -> Option<()> {
    // Compared with null rather than `is_null()`, and `str::len` read
    // through `as_bytes` below: each of those std methods' modules would be
    // one more codegen unit.
    if out == std::ptr::null_mut() {
        return None;
    }
    // SAFETY: non-null, and the engine passes a pointer to a live u32.
    unsafe { out.write(value) };
    Some(())
}

/// Borrows the engine's (ptr, len) text for the call; it must be UTF-8.
fn text<'a>(ptr: *const c_char, len: usize) -> Option<&'a str> {
    if len == 0 {
        return Some("");
    }
    if ptr.is_null() {
        return None;
    }
    // SAFETY: the engine passes `len` readable bytes valid for the call.
    let bytes = unsafe { std::slice::from_raw_parts(ptr.cast::<u8>(), len) };
    std::str::from_utf8(bytes).ok()
}

fn send(sink: Sink, sink_ctx: *mut c_void, text: &str) -> Option<()> {
    if sink(sink_ctx, text.as_ptr().cast(), text.as_bytes().len()) == OK {
        Some(())
    } else {
        None
    }
}

extern "C" fn append(ctx: *mut c_void, ptr: *const c_char, len: usize) -> Status {
    catch_unwind(AssertUnwindSafe(|| {
        let piece: &[u8] = if len == 0 || ptr.is_null() {
            &[]
        } else {
            // SAFETY: the engine passes `len` readable bytes valid for the call.
            unsafe { std::slice::from_raw_parts(ptr.cast::<u8>(), len) }
        };
        // SAFETY: `ctx` is the `Vec<u8>` that `expand` passed for messages.
        unsafe { &mut *ctx.cast::<Vec<u8>>() }.extend_from_slice(piece);
    }))
    .map_or(ERROR, |()| OK)
}

extern "C" fn first_tree(ctx: *mut c_void, stream: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.first_tree(stream)?))
}

extern "C" fn kind(ctx: *mut c_void, tree: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.kind(tree)?))
}

extern "C" fn tree_span(ctx: *mut c_void, tree: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.tree_span(tree)?))
}

extern "C" fn tree_text(ctx: *mut c_void, tree: u32, sink: Sink, sink_ctx: *mut c_void) -> Status {
    with_tables(ctx, &mut |t| send(sink, sink_ctx, &t.tree_text(tree)?))
}

extern "C" fn as_literal(ctx: *mut c_void, tree: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.as_literal(tree)?))
}

extern "C" fn literal_span(ctx: *mut c_void, literal: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.literal_span(literal)?))
}

extern "C" fn literal_text(
    ctx: *mut c_void,
    literal: u32,
    sink: Sink,
    sink_ctx: *mut c_void,
) -> Status {
    with_tables(ctx, &mut |t| {
        send(sink, sink_ctx, &t.literal_text(literal)?)
    })
}

extern "C" fn call_site(ctx: *mut c_void, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.call_site()?))
}

extern "C" fn string_literal(
    ctx: *mut c_void,
    ptr: *const c_char,
    len: usize,
    out: *mut u32,
) -> Status {
    with_tables(ctx, &mut |t| put(out, t.string_literal(text(ptr, len)?)?))
}

extern "C" fn literal_tree(ctx: *mut c_void, literal: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.literal_tree(literal)?))
}

extern "C" fn ident(
    ctx: *mut c_void,
    ptr: *const c_char,
    len: usize,
    span: u32,
    out: *mut u32,
) -> Status {
    with_tables(ctx, &mut |t| put(out, t.ident(text(ptr, len)?, span)?))
}

extern "C" fn punct(ctx: *mut c_void, ch: u32, spacing: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.punct(ch, spacing)?))
}

extern "C" fn group(ctx: *mut c_void, delimiter: u32, stream: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.group(delimiter, stream)?))
}

extern "C" fn set_span(ctx: *mut c_void, tree: u32, span: u32) -> Status {
    with_tables(ctx, &mut |t| t.set_span(tree, span))
}

extern "C" fn new_stream(ctx: *mut c_void, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.new_stream()?))
}

extern "C" fn push(ctx: *mut c_void, stream: u32, tree: u32) -> Status {
    with_tables(ctx, &mut |t| t.push(stream, tree))
}

extern "C" fn track_path(ctx: *mut c_void, ptr: *const c_char, len: usize) -> Status {
    // The engine sends only UTF-8 paths, like all other text.
    with_tables(ctx, &mut |t| t.track_path(text(ptr, len)?))
}

extern "C" fn group_delimiter(ctx: *mut c_void, tree: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.group_delimiter(tree)?))
}

extern "C" fn group_stream(ctx: *mut c_void, tree: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.group_stream(tree)?))
}

extern "C" fn tree_count(ctx: *mut c_void, stream: u32, out: *mut u32) -> Status {
    with_tables(ctx, &mut |t| put(out, t.tree_count(stream)?))
}

extern "C" fn env_var(
    ctx: *mut c_void,
    name: *const c_char,
    len: usize,
    present: *mut u32,
    sink: Sink,
    sink_ctx: *mut c_void,
) -> Status {
    with_tables(ctx, &mut |t| {
        if present == std::ptr::null_mut() {
            return None;
        }
        match t.env_var(text(name, len)?) {
            None => put(present, 0),
            Some(value) => {
                let bytes = os_bytes(&value)?;
                if sink(sink_ctx, bytes.as_ptr().cast(), bytes.len()) != OK {
                    return None;
                }
                put(present, 1)
            }
        }
    })
}

/// A value's bytes as the OS holds them.
#[cfg(unix)]
fn os_bytes(value: &std::ffi::OsStr) -> Option<&[u8]> {
    use std::os::unix::ffi::OsStrExt;
    Some(value.as_bytes())
}

/// Elsewhere only Unicode values have a byte form the engine can read.
#[cfg(not(unix))]
fn os_bytes(value: &std::ffi::OsStr) -> Option<&[u8]> {
    value.to_str().map(str::as_bytes)
}
