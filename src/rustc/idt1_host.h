/* include-doctest - the C function table between the Rust glue and the engine
 *
 * This header is the one description of the boundary. The crate's build
 * script reads it beside rust/idt1.rs and fails the build when the Rust
 * copy of the table or of the codes below disagrees with it; the table
 * starts with its own size and a version, which idt1_expand checks before
 * touching anything else, so a glue and an engine that disagree fail with a
 * message instead of calling through a wrong slot.
 *
 * Handles. Every token stream, token tree, literal and span is an opaque
 * nonzero uint32_t owned by the Rust side; 0 means "none". A handle lives
 * until the expansion returns; the Rust side frees everything then, so the
 * C++ side never frees one. Operations marked "consumes" take the object out
 * of its table: the handle is stale afterwards and any later use fails.
 *
 * Text. Text going to Rust is (ptr, len) UTF-8, borrowed for the call. Text
 * coming back is written through an idt1_sink supplied by the caller, so each
 * side allocates and frees its own memory.
 *
 * Status. Every function returns IDT1_OK or a negative idt1_status, and
 * writes its out-parameter only on success. No C++ exception and no Rust
 * panic crosses this boundary.
 */
#ifndef INCLUDE_DOCTEST_IDT1_HOST_H
#define INCLUDE_DOCTEST_IDT1_HOST_H

#include <stddef.h> /* size_t */
#include <stdint.h> /* uint32_t, int32_t */

#ifdef __cplusplus
extern "C" {
#endif

#define IDT1_VERSION 2u

typedef int32_t idt1_status;
#define IDT1_OK 0
#define IDT1_ERROR (-1)

typedef uint32_t idt1_handle;

/* Kinds of token tree, and the enumerations new tokens take. */
#define IDT1_KIND_GROUP 0u
#define IDT1_KIND_IDENT 1u
#define IDT1_KIND_PUNCT 2u
#define IDT1_KIND_LITERAL 3u

#define IDT1_DELIMITER_PARENTHESIS 0u
#define IDT1_DELIMITER_BRACE 1u
#define IDT1_DELIMITER_BRACKET 2u
#define IDT1_DELIMITER_NONE 3u

#define IDT1_SPACING_ALONE 0u
#define IDT1_SPACING_JOINT 1u

/* Receives text: `ptr` is valid for the call only. May be called more than
 * once per request; the pieces concatenate. */
typedef idt1_status (*idt1_sink)(void* sink_ctx, const char* ptr, size_t len);

/* The operations, in table order, as one list: each entry is
 *
 *     X(name, return_type, (parameters))
 *
 * and every operation's first parameter is the glue's `void* ctx`. The
 * struct below, the C++ offset checks and the C++ wrappers' failure
 * messages expand this list; build.rs checks each Rust field's place
 * and parameter count against it (it finds entries by " X(name,"), so
 * neither language can move a slot on its own. New operations go at the
 * end, raising IDT1_VERSION. */
#define IDT1_HOST_OPERATIONS(X)                                                        \
  /* Reading. */                                                                       \
  /* A handle to the first tree of `stream`, or 0 in *tree when empty. */              \
  X(first_tree, idt1_status, (void* ctx, idt1_handle stream, idt1_handle* tree))       \
  /* One of IDT1_KIND_*. */                                                            \
  X(kind, idt1_status, (void* ctx, idt1_handle tree, uint32_t* kind))                  \
  X(tree_span, idt1_status, (void* ctx, idt1_handle tree, idt1_handle* span))          \
  /* The tree as source text. */                                                       \
  X(tree_text, idt1_status,                                                            \
    (void* ctx, idt1_handle tree, idt1_sink sink, void* sink_ctx))                     \
  /* A new literal handle for a tree of kind IDT1_KIND_LITERAL. */                     \
  X(as_literal, idt1_status, (void* ctx, idt1_handle tree, idt1_handle* literal))      \
  X(literal_span, idt1_status, (void* ctx, idt1_handle literal, idt1_handle* span))    \
  /* The literal as written: prefix, quotes, hashes, raw contents, suffix. */          \
  X(literal_text, idt1_status,                                                         \
    (void* ctx, idt1_handle literal, idt1_sink sink, void* sink_ctx))                  \
  /* Making. New tokens carry the call-site span. */                                   \
  X(call_site, idt1_status, (void* ctx, idt1_handle* span))                            \
  /* A suffix-free string literal whose value is exactly the text. */                  \
  X(string_literal, idt1_status,                                                       \
    (void* ctx, const char* ptr, size_t len, idt1_handle* literal))                    \
  /* Consumes `literal`. */                                                            \
  X(literal_tree, idt1_status, (void* ctx, idt1_handle literal, idt1_handle* tree))    \
  /* A plain identifier; fails unless the text is a valid one. */                      \
  X(ident, idt1_status,                                                                \
    (void* ctx, const char* ptr, size_t len, idt1_handle span, idt1_handle* tree))     \
  /* `ch` is a Unicode scalar value; fails unless it is an operator                    \
   * character. `spacing` is one of IDT1_SPACING_*. */                                 \
  X(punct, idt1_status, (void* ctx, uint32_t ch, uint32_t spacing, idt1_handle* tree)) \
  /* One of IDT1_DELIMITER_*; consumes `stream`. */                                    \
  X(group, idt1_status,                                                                \
    (void* ctx, uint32_t delimiter, idt1_handle stream, idt1_handle* tree))            \
  X(set_span, idt1_status, (void* ctx, idt1_handle tree, idt1_handle span))            \
  X(new_stream, idt1_status, (void* ctx, idt1_handle* stream))                         \
  /* Appends `tree` to `stream`; consumes `tree`. */                                   \
  X(push, idt1_status, (void* ctx, idt1_handle stream, idt1_handle tree))              \
  /* Declares a file the expansion depends on; a compiler without the                  \
   * facility succeeds and does nothing. */                                            \
  X(track_path, idt1_status, (void* ctx, const char* ptr, size_t len))                 \
  /* One of IDT1_DELIMITER_*; fails unless `tree` is a group. */                       \
  X(group_delimiter, idt1_status, (void* ctx, idt1_handle tree, uint32_t* delimiter))  \
  /* A new stream handle holding the group's contents; `tree` is not                   \
   * consumed. Fails unless `tree` is a group. */                                      \
  X(group_stream, idt1_status, (void* ctx, idt1_handle tree, idt1_handle* stream))     \
  /* The number of token trees in `stream`, saturating at UINT32_MAX. */               \
  X(tree_count, idt1_status, (void* ctx, idt1_handle stream, uint32_t* count))         \
  /* An environment variable of the compiler's process: *present is 0 when             \
   * it is unset, else 1 and its value's raw bytes go through the sink (an             \
   * empty value is a value). */                                                       \
  X(env_var, idt1_status,                                                              \
    (void* ctx, const char* name, size_t len, uint32_t* present, idt1_sink sink,       \
     void* sink_ctx))

/* Implemented by the Rust glue; `ctx` is its per-expansion state. */
struct idt1_host_table {
  uint32_t size;    /* sizeof(struct idt1_host_table) */
  uint32_t version; /* IDT1_VERSION */
  void* ctx;
#define IDT1_HOST_FIELD(name, return_type, params) return_type(*name) params;
  IDT1_HOST_OPERATIONS(IDT1_HOST_FIELD)
#undef IDT1_HOST_FIELD
};

#ifdef __cplusplus
/* Each operation's slot is where its place in the list puts it: a field
 * moved in the struct by hand, or a padding surprise, fails here; the Rust
 * copy is checked against the same list. */
enum idt1_host_slot {
#define IDT1_HOST_SLOT(name, return_type, params) idt1_host_slot_##name,
  IDT1_HOST_OPERATIONS(IDT1_HOST_SLOT)
#undef IDT1_HOST_SLOT
      idt1_host_slot_count
};
static_assert(offsetof(idt1_host_table, version) == 4, "idt1_host_table.version");
static_assert(offsetof(idt1_host_table, ctx) == 8, "idt1_host_table.ctx");
#define IDT1_HOST_OFFSET(name, return_type, params)                  \
  static_assert(offsetof(idt1_host_table, name) ==                   \
                    8 + sizeof(void*) * (1 + idt1_host_slot_##name), \
                "idt1_host_table." #name);
IDT1_HOST_OPERATIONS(IDT1_HOST_OFFSET)
#undef IDT1_HOST_OFFSET
static_assert(sizeof(idt1_host_table) == 8 + sizeof(void*) * (1 + idt1_host_slot_count),
              "idt1_host_table size");
#endif

/* Runs one expansion of the macro on the stream `input` (not consumed).
 *
 * IDT1_OK: *output is a stream handle holding the expansion, which is a
 * compile_error! invocation for every failure of the user's input and for
 * internal failures reported through the table.
 * IDT1_ERROR: building tokens through the table failed; the message, already
 * complete, has been written to `message`, and the caller wraps it into
 * compile_error! itself. *output is 0.
 *
 * Never throws; `table` is only read. */
idt1_status idt1_expand(const struct idt1_host_table* table, idt1_handle input,
                        idt1_handle* output, idt1_sink message, void* message_ctx)
#ifdef __cplusplus
    noexcept
#endif
    ;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* INCLUDE_DOCTEST_IDT1_HOST_H */
