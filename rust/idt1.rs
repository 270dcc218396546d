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
            // One item per field: each constant item costs its own MIR and
            // borrow check.
            const _: () = {
                let slot = Slot::$name as usize;
                assert!(
                    is_named(slot, stringify!($name).as_bytes()),
                    concat!("HostTable.", stringify!($name),
                            " is not in the place src/rustc/idt1_host.h gives it"),
                );
                assert!(
                    PARSED.entries[slot].2 == [$(stringify!($param)),*].len(),
                    concat!("HostTable.", stringify!($name),
                            " has another parameter count than in src/rustc/idt1_host.h"),
                );
            };
        )*
        const _: () = assert!(
            PARSED.entry_count == Slot::count as usize,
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

/// What the header declares, read in one pass over its bytes: constant
/// evaluation costs microseconds a step (a search per table, as before,
/// made this file most of the glue's compile), and Rust 1.63 limits its
/// steps.
///
/// `entries` holds the list's operations in order, each the bounds of its
/// name and its parameter count; `defines` every `#define IDT1_NAME value`
/// with an integer value (an optional sign, parentheses and a `u` suffix
/// allowed) before the list, each the bounds of its name and its value.
struct Header {
    entries: [(usize, usize, usize); 64],
    entry_count: usize,
    defines: [(usize, usize, i64); 64],
    define_count: usize,
}

const LIST: &[u8] = b"#define IDT1_HOST_OPERATIONS(X)";

// Rust 1.63 does not count a use inside an unnamed constant.
#[allow(dead_code)]
const PARSED: Header = {
    let h = HEADER;
    let mut parsed = Header {
        entries: [(0, 0, 0); 64],
        entry_count: 0,
        defines: [(0, 0, 0); 64],
        define_count: 0,
    };
    let mut in_list = false;
    let mut i = 0;
    // Before the list: one test per line start, then a scan for its end.
    while i < h.len() {
        if h[i] == b'#' && i + 1 < h.len() && h[i + 1] == b'd' {
            let mut j = 0;
            while j < LIST.len() && i + j < h.len() && h[i + j] == LIST[j] {
                j += 1;
            }
            if j == LIST.len() {
                in_list = true;
                i += j;
                break;
            }
            let start = i + 8;
            let mut end = start;
            while h[end] != b' ' && h[end] != b'\n' && h[end] != b'(' {
                end += 1;
            }
            let mut v = end;
            while h[v] == b' ' || h[v] == b'(' {
                v += 1;
            }
            let negative = h[v] == b'-';
            if negative {
                v += 1;
            }
            let mut value: i64 = 0;
            let mut digits = 0;
            while h[v].is_ascii_digit() {
                value = value * 10 + (h[v] - b'0') as i64;
                v += 1;
                digits += 1;
            }
            if digits > 0 && h[end] == b' ' {
                parsed.defines[parsed.define_count] =
                    (start, end, if negative { -value } else { value });
                parsed.define_count += 1;
            }
            i = v;
        }
        while i < h.len() && h[i] != b'\n' {
            i += 1;
        }
        i += 1;
    }
    assert!(in_list, "src/rustc/idt1_host.h has no IDT1_HOST_OPERATIONS");
    // The list: every " X(name," up to the first line that does not
    // continue.
    while i < h.len() {
        let b = h[i];
        if b == b'\n' && h[i - 1] != b'\\' {
            break;
        }
        if b == b' ' && h[i + 1] == b'X' && h[i + 2] == b'(' {
            let start = i + 3;
            let mut end = start;
            while h[end] != b',' {
                end += 1;
            }
            // The parameters: the commas inside the parenthesised list
            // that follows, plus one.
            let mut k = end;
            while h[k] != b'(' {
                k += 1;
            }
            k += 1;
            let mut depth = 1;
            let mut count = 1;
            while depth > 0 {
                match h[k] {
                    b'(' => depth += 1,
                    b')' => depth -= 1,
                    b',' if depth == 1 => count += 1,
                    _ => {}
                }
                k += 1;
            }
            parsed.entries[parsed.entry_count] = (start, end, count);
            parsed.entry_count += 1;
            i = k;
        } else {
            i += 1;
        }
    }
    parsed
};

/// Whether entry `slot` of the list is the operation `name`.
#[allow(dead_code)]
const fn is_named(slot: usize, name: &[u8]) -> bool {
    let (start, end, _) = PARSED.entries[slot];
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

/// The value of `#define NAME value`.
const fn define(name: &[u8]) -> i64 {
    // One copy: each mention of a constant is a fresh copy of its value.
    let defines = PARSED.defines;
    let n = PARSED.define_count;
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
