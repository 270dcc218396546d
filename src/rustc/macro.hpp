// include-doctest - the macro's rules on tokens, over the records of idt1.h
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

#include "idt1.h"
#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/error.hpp"

namespace include_doctest {

inline constexpr Span call_site{IDT1_CALL_SITE};

/// One token tree of the input: its record, read and checked.
struct Tree {
  std::size_t index = 0;  // of its record
  std::size_t end = 0;    // one past its last record
  idt1_token record{};
  detail::Str text;
  [[nodiscard]] Span span() const noexcept { return Span{record.span}; }
  [[nodiscard]] bool is_invisible_group() const noexcept {
    return record.kind == IDT1_KIND_GROUP && record.delimiter == IDT1_DELIMITER_NONE;
  }
};

/// The argument as the host sent it: a view of its records and their text.
struct Tokens {
  const idt1_token* records = nullptr;
  std::size_t count = 0;
  detail::Str text;

  /// The tree whose record is `index`, in a stream whose records end at
  /// `end`; an internal error when the record is malformed (an unknown
  /// kind, text outside the buffer, a group reaching past its stream).
  [[nodiscard]] Result<Tree> tree(std::size_t index, std::size_t end) const;
};

/// The macro's argument: the path as the literal spells it, and the span of
/// the literal; then, if given, the region's name and its literal's span.
struct Input {
  detail::String path;
  Span span;
  bool has_region = false;
  detail::String region;
  Span region_span;
};

/// Reads the argument: the path literal, then optionally `,` and a region
/// literal, either followed by one trailing `,`. Anything else is an error
/// at its first token.
[[nodiscard]] Result<Input> parse_input(const Tokens& input);

/// The path text of a plain string literal, or of a raw one without hashes,
/// read from the literal as `written`. Everything else is refused at `span`.
[[nodiscard]] Result<detail::String> parse_literal(detail::Str written, Span span);

/// The records of an answer and their text, as idt1_expand hands them over.
/// A failure to grow either is kept and reported once, by `failed`.
class Answer {
 public:
  /// Appends a record whose text is `text` (copied).
  void push(std::uint32_t kind, Span span, detail::Str text, std::uint32_t count = 0,
            std::uint32_t detail = 0);
  /// Room for `size` bytes of a string record's text, or null (which the
  /// caller reports: the answer stays usable); the record is added by
  /// `push_string` once the bytes are written.
  [[nodiscard]] char* string_room(std::size_t size) noexcept;
  void push_string(std::size_t size, Span span) noexcept;

  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] const idt1_token* records() const noexcept {
    return reinterpret_cast<const idt1_token*>(records_.data());
  }
  [[nodiscard]] std::size_t count() const noexcept {
    return records_.size() / sizeof(idt1_token);
  }
  [[nodiscard]] detail::Str text() const noexcept { return text_.view(); }
  /// Hands both blocks over, never null; the caller frees them with
  /// std::free. False, with nothing handed over, if memory ran out.
  [[nodiscard]] bool release(idt1_token*& records, char*& text) noexcept;
  /// Forgets every record, keeping the memory, for an answer started over.
  void clear() noexcept;

 private:
  void add(idt1_token record) noexcept;
  // Ends a record whose `size` bytes of text were just written at the end.
  void commit(std::uint32_t kind, Span span, std::size_t size, std::uint32_t count,
              std::uint32_t detail) noexcept;

  detail::ByteBuffer records_;
  detail::ByteBuffer text_;
  bool failed_ = false;
};

/// `compile_error!("message")`, every token at the error's span so that the
/// compiler points at the offending token rather than the whole invocation.
void compile_error(Answer& out, const Error& error);

/// The expansion: the argument's file as one string literal, or an error.
/// `manifest_dir` is CARGO_MANIFEST_DIR's value, null when unset; what the
/// expansion depends on goes into `out` as it is consulted.
[[nodiscard]] Result<bool> macro_main(const Tokens& input,
                                      const detail::Str* manifest_dir, Answer& out);

/// The macro body: the expansion, or a compile-error invocation.
void include_doctest(const Tokens& input, const detail::Str* manifest_dir, Answer& out);

}  // namespace include_doctest
