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

        $(
            const _: () = assert!(
                is_named(Slot::$name as usize, stringify!($name).as_bytes()),
                concat!("HostTable.", stringify!($name),
                        " is not in the place src/rustc/idt1_host.h gives it"),
            );
            const _: () = assert!(
                ENTRIES.0[Slot::$name as usize].2 == [$(stringify!($param)),*].len(),
                concat!("HostTable.", stringify!($name),
                        " has another parameter count than in src/rustc/idt1_host.h"),
            );
        )*
        const _: () = assert!(
            ENTRIES.1 == Slot::count as usize,
            "src/rustc/idt1_host.h lists another number of operations than HostTable",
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
    assert!(
        LIST < HEADER.len(),
        "src/rustc/idt1_host.h has no IDT1_HOST_OPERATIONS"
    );
    let mut end = LIST;
    while end < HEADER.len() && !(HEADER[end] == b'\n' && HEADER[end - 1] != b'\\') {
        end += 1;
    }
    end
};

/// The list's entries, read in one pass (constant evaluation is slow, and
/// Rust 1.63 limits its steps): where each name starts and ends, and its
/// parameter count; then how many there are.
#[allow(dead_code)]
const ENTRIES: ([(usize, usize, usize); 64], usize) = {
    let mut entries = [(0, 0, 0); 64];
    let mut n = 0;
    let mut i = LIST + 1;
    while i + 3 <= LIST_END {
        if HEADER[i] == b' ' && HEADER[i + 1] == b'X' && HEADER[i + 2] == b'(' {
            let start = i + 3;
            let mut end = start;
            while HEADER[end] != b',' {
                end += 1;
            }
            entries[n] = (start, end, parameters(end));
            n += 1;
            i = end;
        } else {
            i += 1;
        }
    }
    (entries, n)
};

/// Whether entry `slot` of the list is the operation `name`.
#[allow(dead_code)]
const fn is_named(slot: usize, name: &[u8]) -> bool {
    let (start, end, _) = ENTRIES.0[slot];
    if end - start != name.len() {
        return false;
    }
    let mut j = 0;
    while j < name.len() {
        if HEADER[start + j] != name[j] {
            return false;
        }
        j += 1;
    }
    true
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

/// Every `#define IDT1_NAME value` with an integer value, read in one
/// pass: where the name starts and ends, and the value (an optional sign,
/// parentheses and a `u` suffix allowed); then how many there are.
#[allow(dead_code)]
const DEFINES: ([(usize, usize, i64); 64], usize) = {
    let mut defines = [(0, 0, 0); 64];
    let mut n = 0;
    let mut i = 0;
    // The codes come before the list of operations.
    while i < LIST {
        // Only at the start of a line.
        if (i == 0 || HEADER[i - 1] == b'\n') && HEADER[i] == b'#' && HEADER[i + 1] == b'd' {
            let start = i + 8;
            let mut end = start;
            while HEADER[end] != b' ' && HEADER[end] != b'\n' && HEADER[end] != b'(' {
                end += 1;
            }
            let mut v = end;
            while HEADER[v] == b' ' || HEADER[v] == b'(' {
                v += 1;
            }
            let negative = HEADER[v] == b'-';
            if negative {
                v += 1;
            }
            let mut value: i64 = 0;
            let mut digits = 0;
            while HEADER[v].is_ascii_digit() {
                value = value * 10 + (HEADER[v] - b'0') as i64;
                v += 1;
                digits += 1;
            }
            if digits > 0 && HEADER[end] == b' ' {
                defines[n] = (start, end, if negative { -value } else { value });
                n += 1;
            }
            i = v;
        } else {
            i += 1;
        }
    }
    (defines, n)
};

/// The value of `#define NAME value`.
const fn define(name: &[u8]) -> i64 {
    // One copy: each mention of a constant is a fresh copy of its value.
    let (defines, n) = DEFINES;
    let mut k = 0;
    while k < n {
        let (start, end, value) = defines[k];
        if end - start == name.len() {
            let mut j = 0;
            while j < name.len() && HEADER[start + j] == name[j] {
                j += 1;
            }
            if j == name.len() {
                return value;
            }
        }
        k += 1;
    }
    panic!("a code is missing from src/rustc/idt1_host.h")
}
