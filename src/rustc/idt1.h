/* include-doctest - the one crossing between a compiler host and the engine
 *
 * This header is the one description of the boundary; rust/abi.rs is its
 * Rust copy, and checks the record's size, alignment and field offsets
 * against the numbers pinned below at compile time. A change to anything
 * here raises IDT1_VERSION, which idt1_expand checks before reading
 * anything else, so a glue and an engine of different versions fail with
 * a message instead of misreading each other.
 *
 * Tokens cross as a flat array of records, trees in source order, a group
 * followed by the records of its contents (as rust-analyzer's proc-macro
 * server sends them between processes). Text lives in one UTF-8 buffer
 * that records address by offset and length. Nothing crosses by handle and
 * nothing calls back: the host converts its tokens once, makes one call,
 * and converts the answer once.
 *
 * No C++ exception and no Rust panic crosses this boundary.
 */
#ifndef INCLUDE_DOCTEST_IDT1_H
#define INCLUDE_DOCTEST_IDT1_H

#include <stddef.h> /* size_t */
#include <stdint.h> /* uint32_t, int32_t */

#ifdef __cplusplus
extern "C" {
#endif

#define IDT1_VERSION 3u

typedef int32_t idt1_status;
#define IDT1_OK 0
/* The caller's IDT1_VERSION is not the engine's; nothing was read. */
#define IDT1_ERROR_VERSION (-1)
/* The engine could not allocate the answer; there is none to free. */
#define IDT1_ERROR_MEMORY (-2)

/* Kinds of record. The host sends the first four; the engine answers with
 * groups, identifiers, punctuation and strings, and declares with the last
 * two what the expansion depends on. */
#define IDT1_KIND_GROUP 0u
#define IDT1_KIND_IDENT 1u
#define IDT1_KIND_PUNCT 2u
/* Text as written: prefix, quotes, hashes, raw contents, suffix. */
#define IDT1_KIND_LITERAL 3u
/* A suffix-free string literal whose value is the text. */
#define IDT1_KIND_STRING 4u
/* A file to declare as tracked: the text is its UTF-8 path. */
#define IDT1_KIND_PATH 5u
/* An environment variable to declare as tracked: the text is its name. */
#define IDT1_KIND_ENV 6u

#define IDT1_DELIMITER_PARENTHESIS 0u
#define IDT1_DELIMITER_BRACE 1u
#define IDT1_DELIMITER_BRACKET 2u
#define IDT1_DELIMITER_NONE 3u

#define IDT1_SPACING_ALONE 0u
#define IDT1_SPACING_JOINT 1u

/* Span 0 is the call site; span n >= 1 is the span of input record n - 1. */
#define IDT1_CALL_SITE 0u

/* One token tree. Seven uint32_t, in this order, with no padding. */
struct idt1_token {
  uint32_t kind;      /* IDT1_KIND_* */
  uint32_t delimiter; /* a group's IDT1_DELIMITER_*, else 0 */
  uint32_t spacing;   /* a punctuation's IDT1_SPACING_*, else 0 */
  uint32_t span;      /* see IDT1_CALL_SITE */
  uint32_t text;      /* offset of the text in the buffer */
  uint32_t len;       /* its length in bytes */
  uint32_t count;     /* a group's records after it that it holds, else 0 */
};

#define IDT1_TOKEN_SIZE 28u
#define IDT1_TOKEN_ALIGN 4u

#ifdef __cplusplus
static_assert(sizeof(idt1_token) == IDT1_TOKEN_SIZE, "idt1_token size");
static_assert(alignof(idt1_token) == IDT1_TOKEN_ALIGN, "idt1_token alignment");
static_assert(offsetof(idt1_token, kind) == 0 && offsetof(idt1_token, delimiter) == 4 &&
                  offsetof(idt1_token, spacing) == 8 && offsetof(idt1_token, span) == 12 &&
                  offsetof(idt1_token, text) == 16 && offsetof(idt1_token, len) == 20 &&
                  offsetof(idt1_token, count) == 24,
              "idt1_token fields");
#endif

/* Runs one expansion of the macro.
 *
 * In: `version` is the caller's IDT1_VERSION; `input`/`input_count` the
 * argument's token trees, their text in `text`/`text_len`;
 * `manifest_dir`/`manifest_dir_len` the raw bytes of CARGO_MANIFEST_DIR,
 * or a null `manifest_dir` when it is unset. All of it is only read, and
 * only during the call.
 *
 * Out, on IDT1_OK: `*output`/`*output_count` the answer's records (the
 * expansion, a compile_error! invocation for every failure, malformed
 * input included, and the declarations), their text in
 * `*output_text`/`*output_text_len`, both pointers non-null (and aligned)
 * even for a count of 0. The engine owns that memory until the caller
 * passes both pointers to idt1_free. On an error the outputs are null and 0, and there
 * is nothing to free.
 *
 * Never throws. */
idt1_status idt1_expand(uint32_t version, const struct idt1_token* input,
                        size_t input_count, const char* text, size_t text_len,
                        const char* manifest_dir, size_t manifest_dir_len,
                        struct idt1_token** output, size_t* output_count,
                        char** output_text, size_t* output_text_len)
#ifdef __cplusplus
    noexcept
#endif
    ;

/* Frees an answer of idt1_expand; null pointers are ignored. */
void idt1_free(struct idt1_token* output, char* output_text)
#ifdef __cplusplus
    noexcept
#endif
    ;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* INCLUDE_DOCTEST_IDT1_H */
