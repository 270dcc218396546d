//! The Rust copy of src/rustc/idt1_host.h: the function table and the
//! numeric codes. The header is read at compile time and the copy is
//! checked against it by constant evaluation, so moving, adding or dropping
//! an operation on either side alone fails the build.

use std::ffi::c_void;
use std::os::raw::c_char;

const HEADER: &[u8] = include_bytes!("../src/rustc/idt1_host.h");

pub(crate) type Status = i32;

pub(crate) type Sink = extern "C" fn(ctx: *mut c_void, ptr: *const c_char, len: usize) -> Status;

// The codes are the header's own values.
pub(crate) const VERSION: u32 = define(b"IDT1_VERSION") as u32;
pub(crate) const OK: Status = define(b"IDT1_OK") as Status;
pub(crate) const ERROR: Status = define(b"IDT1_ERROR") as Status;
pub(crate) const KIND_GROUP: u32 = define(b"IDT1_KIND_GROUP") as u32;
pub(crate) const KIND_IDENT: u32 = define(b"IDT1_KIND_IDENT") as u32;
pub(crate) const KIND_PUNCT: u32 = define(b"IDT1_KIND_PUNCT") as u32;
pub(crate) const KIND_LITERAL: u32 = define(b"IDT1_KIND_LITERAL") as u32;
pub(crate) const DELIMITER_PARENTHESIS: u32 = define(b"IDT1_DELIMITER_PARENTHESIS") as u32;
pub(crate) const DELIMITER_BRACE: u32 = define(b"IDT1_DELIMITER_BRACE") as u32;
pub(crate) const DELIMITER_BRACKET: u32 = define(b"IDT1_DELIMITER_BRACKET") as u32;
pub(crate) const DELIMITER_NONE: u32 = define(b"IDT1_DELIMITER_NONE") as u32;
pub(crate) const SPACING_ALONE: u32 = define(b"IDT1_SPACING_ALONE") as u32;
pub(crate) const SPACING_JOINT: u32 = define(b"IDT1_SPACING_JOINT") as u32;

/// Declares `HostTable` with one field per operation, in order, each an
/// `extern "C" fn(params) -> Status`, and checks each field's place and
/// parameter count against the header's IDT1_HOST_OPERATIONS list.
macro_rules! host_table {
    ($($name:ident($($param:ty),*),)*) => {
        /// `struct idt1_host_table`.
        #[repr(C)]
        pub(crate) struct HostTable {
            pub(crate) size: u32,
            pub(crate) version: u32,
            pub(crate) ctx: *mut c_void,
            $(pub(crate) $name: extern "C" fn($($param),*) -> Status,)*
        }

        /// Each field's place in the struct.
        #[allow(non_camel_case_types, dead_code)]
        enum Slot { $($name,)* count }

        // One constant per field: each has the evaluator's whole step
        // budget, which Rust 1.63 limits.
        $(
            const _: () = assert!(
                entry(stringify!($name).as_bytes()).0 == Slot::$name as usize,
                concat!("HostTable.", stringify!($name),
                        " is not in the place src/rustc/idt1_host.h gives it"),
            );
            const _: () = assert!(
                entry(stringify!($name).as_bytes()).1 == [$(stringify!($param)),*].len(),
                concat!("HostTable.", stringify!($name),
                        " has another parameter count than in src/rustc/idt1_host.h"),
            );
        )*
        const _: () = assert!(
            entry(b"").0 == Slot::count as usize,
            "src/rustc/idt1_host.h lists operations that HostTable lacks",
        );
        // Two u32, the context, then one pointer per operation.
        const _: () = assert!(
            std::mem::size_of::<HostTable>()
                == 8 + (Slot::count as usize + 1) * std::mem::size_of::<*const c_void>()
        );
    };
}

host_table! {
    first_tree(*mut c_void, u32, *mut u32),
    kind(*mut c_void, u32, *mut u32),
    tree_span(*mut c_void, u32, *mut u32),
    tree_text(*mut c_void, u32, Sink, *mut c_void),
    as_literal(*mut c_void, u32, *mut u32),
    literal_span(*mut c_void, u32, *mut u32),
    literal_text(*mut c_void, u32, Sink, *mut c_void),
    call_site(*mut c_void, *mut u32),
    string_literal(*mut c_void, *const c_char, usize, *mut u32),
    literal_tree(*mut c_void, u32, *mut u32),
    ident(*mut c_void, *const c_char, usize, u32, *mut u32),
    punct(*mut c_void, u32, u32, *mut u32),
    group(*mut c_void, u32, u32, *mut u32),
    set_span(*mut c_void, u32, u32),
    new_stream(*mut c_void, *mut u32),
    push(*mut c_void, u32, u32),
    track_path(*mut c_void, *const c_char, usize),
    group_delimiter(*mut c_void, u32, *mut u32),
    group_stream(*mut c_void, u32, *mut u32),
    tree_count(*mut c_void, u32, *mut u32),
    env_var(*mut c_void, *const c_char, usize, *mut u32, Sink, *mut c_void),
}

/// The first index at or after `from` where `needle` starts, or the length.
const fn find(from: usize, needle: &[u8]) -> usize {
    let mut i = from;
    while i + needle.len() <= HEADER.len() {
        let mut j = 0;
        while j < needle.len() && HEADER[i + j] == needle[j] {
            j += 1;
        }
        if j == needle.len() {
            return i;
        }
        i += 1;
    }
    HEADER.len()
}

/// Where the list of operations starts and ends: it ends at the first line
/// that does not continue.
// Rust 1.63 does not count a use inside an unnamed constant.
#[allow(dead_code)]
const LIST: usize = find(0, b"#define IDT1_HOST_OPERATIONS(X)");
#[allow(dead_code)]
const LIST_END: usize = {
    assert!(LIST < HEADER.len(), "src/rustc/idt1_host.h has no IDT1_HOST_OPERATIONS");
    let mut end = LIST;
    while end < HEADER.len() && !(HEADER[end] == b'\n' && HEADER[end - 1] != b'\\') {
        end += 1;
    }
    end
};

/// The operation `name` in the list: its place and its parameter count.
/// An empty name finds the end of the list, so its place is the count.
#[allow(dead_code)]
const fn entry(name: &[u8]) -> (usize, usize) {
    let start = find(0, b"#define IDT1_HOST_OPERATIONS(X)");
    assert!(
        start < HEADER.len(),
        "src/rustc/idt1_host.h has no IDT1_HOST_OPERATIONS"
    );
    // The list ends at the first line that does not continue.
    let mut end = start;
    while end < HEADER.len() && !(HEADER[end] == b'\n' && HEADER[end - 1] != b'\\') {
        end += 1;
    }
    let mut slot = 0;
    let mut at = start;
    loop {
        at = find(at + 1, b" X(");
        if at >= LIST_END {
            assert!(
                name.is_empty(),
                "an operation of HostTable is missing from src/rustc/idt1_host.h"
            );
            return (slot, 0);
        }
        let first = at + 3;
        let mut j = 0;
        while j < name.len() && HEADER[first + j] == name[j] {
            j += 1;
        }
        if !name.is_empty() && j == name.len() && HEADER[first + j] == b',' {
            return (slot, parameters(first + j));
        }
        slot += 1;
    }
}

/// Counts the parameters of the entry whose name ends at `at`: the commas
/// inside its parenthesised parameter list, plus one.
#[allow(dead_code)]
const fn parameters(at: usize) -> usize {
    let open = find(at, b"(");
    let mut i = open + 1;
    let mut depth = 1;
    let mut count = 1;
    while depth > 0 {
        match HEADER[i] {
            b'(' => depth += 1,
            b')' => depth -= 1,
            b',' if depth == 1 => count += 1,
            _ => {}
        }
        i += 1;
    }
    count
}

/// The integer value of `#define NAME value`, with an optional sign,
/// parentheses and a `u` suffix.
const fn define(name: &[u8]) -> i64 {
    let mut at = 0;
    loop {
        at = find(at, b"#define ");
        assert!(
            at < HEADER.len(),
            "a code is missing from src/rustc/idt1_host.h"
        );
        at += 8;
        let mut j = 0;
        while j < name.len() && HEADER[at + j] == name[j] {
            j += 1;
        }
        if j == name.len() && HEADER[at + j] == b' ' {
            break;
        }
    }
    let mut i = at + name.len();
    while HEADER[i] == b' ' || HEADER[i] == b'(' {
        i += 1;
    }
    let negative = HEADER[i] == b'-';
    if negative {
        i += 1;
    }
    let mut value: i64 = 0;
    let mut digits = 0;
    while HEADER[i].is_ascii_digit() {
        value = value * 10 + (HEADER[i] - b'0') as i64;
        i += 1;
        digits += 1;
    }
    assert!(
        digits > 0,
        "a code in src/rustc/idt1_host.h is not a number"
    );
    if negative {
        -value
    } else {
        value
    }
}
