//! The Rust copy of src/rustc/idt1_host.h: the function table and the
//! numeric codes. build.rs reads this file and the header while the C++
//! engine compiles and fails the build if the two disagree (a slot moved,
//! added or dropped, a parameter count or a code changed on one side only),
//! so the check costs this crate's compile nothing. It reads the
//! `host_table!` list below one operation a line, and each code as
//! `pub(crate) const NAME: TYPE = VALUE;` for the header's `IDT1_NAME`.

use std::ffi::c_void;
use std::os::raw::c_char;

pub(crate) type Status = i32;

pub(crate) type Sink = extern "C" fn(ctx: *mut c_void, ptr: *const c_char, len: usize) -> Status;

pub(crate) const VERSION: u32 = 2;
pub(crate) const OK: Status = 0;
pub(crate) const ERROR: Status = -1;
pub(crate) const KIND_GROUP: u32 = 0;
pub(crate) const KIND_IDENT: u32 = 1;
pub(crate) const KIND_PUNCT: u32 = 2;
pub(crate) const KIND_LITERAL: u32 = 3;
pub(crate) const DELIMITER_PARENTHESIS: u32 = 0;
pub(crate) const DELIMITER_BRACE: u32 = 1;
pub(crate) const DELIMITER_BRACKET: u32 = 2;
pub(crate) const DELIMITER_NONE: u32 = 3;
pub(crate) const SPACING_ALONE: u32 = 0;
pub(crate) const SPACING_JOINT: u32 = 1;

/// Declares `HostTable` with one field per operation, in order, each an
/// `extern "C" fn(params) -> Status`.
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

        // Two u32, the context, then one pointer per operation, as the
        // header's own offset checks have it.
        const _: () = assert!(
            std::mem::size_of::<HostTable>()
                == 8 + (1 + [$(stringify!($name)),*].len()) * std::mem::size_of::<*const c_void>()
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
