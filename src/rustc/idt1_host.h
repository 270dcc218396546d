/* include-doctest - the C function table between the Rust glue and the engine
 *
 * This header is the one description of the boundary. The Rust side mirrors
 * it in rust/abi.rs; the table starts with its own size and a version, which
 * idt1_expand checks before touching anything else, so a glue and an engine
 * that disagree fail with a message instead of calling through a wrong slot.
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

#define IDT1_VERSION 1u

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

/* Implemented by the Rust glue; `ctx` is its per-expansion state. */
struct idt1_host_table {
  uint32_t size;    /* sizeof(struct idt1_host_table) */
  uint32_t version; /* IDT1_VERSION */
  void* ctx;

  /* Reading. */
  /* A handle to the first tree of `stream`, or 0 in *tree when it is empty. */
  idt1_status (*first_tree)(void* ctx, idt1_handle stream, idt1_handle* tree);
  /* One of IDT1_KIND_*. */
  idt1_status (*kind)(void* ctx, idt1_handle tree, uint32_t* kind);
  idt1_status (*tree_span)(void* ctx, idt1_handle tree, idt1_handle* span);
  /* The tree as source text. */
  idt1_status (*tree_text)(void* ctx, idt1_handle tree, idt1_sink sink,
                           void* sink_ctx);
  /* A new literal handle for a tree of kind IDT1_KIND_LITERAL. */
  idt1_status (*as_literal)(void* ctx, idt1_handle tree, idt1_handle* literal);
  idt1_status (*literal_span)(void* ctx, idt1_handle literal, idt1_handle* span);
  /* The literal as written: prefix, quotes, hashes, raw contents, suffix. */
  idt1_status (*literal_text)(void* ctx, idt1_handle literal, idt1_sink sink,
                              void* sink_ctx);

  /* Making. New tokens carry the call-site span. */
  idt1_status (*call_site)(void* ctx, idt1_handle* span);
  /* A suffix-free string literal whose value is exactly the text. */
  idt1_status (*string_literal)(void* ctx, const char* ptr, size_t len,
                                idt1_handle* literal);
  /* Consumes `literal`. */
  idt1_status (*literal_tree)(void* ctx, idt1_handle literal, idt1_handle* tree);
  /* A plain identifier; fails unless the text is a valid one. */
  idt1_status (*ident)(void* ctx, const char* ptr, size_t len, idt1_handle span,
                       idt1_handle* tree);
  /* `ch` is a Unicode scalar value; fails unless it is an operator character. */
  idt1_status (*punct)(void* ctx, uint32_t ch, uint32_t spacing,
                       idt1_handle* tree);
  /* Consumes `stream`. */
  idt1_status (*group)(void* ctx, uint32_t delimiter, idt1_handle stream,
                       idt1_handle* tree);
  idt1_status (*set_span)(void* ctx, idt1_handle tree, idt1_handle span);
  idt1_status (*new_stream)(void* ctx, idt1_handle* stream);
  /* Appends `tree` to `stream`; consumes `tree`. */
  idt1_status (*push)(void* ctx, idt1_handle stream, idt1_handle tree);

  /* Declares a file the expansion depends on; a compiler without the
   * facility succeeds and does nothing. */
  idt1_status (*track_path)(void* ctx, const char* ptr, size_t len);
};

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
                        idt1_handle* output, idt1_sink message,
                        void* message_ctx)
#ifdef __cplusplus
    noexcept
#endif
    ;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* INCLUDE_DOCTEST_IDT1_HOST_H */
