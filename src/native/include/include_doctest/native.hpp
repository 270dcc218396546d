// include-doctest - the native host: a C++ token model, a lexer and a printer
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "include_doctest/error.hpp"
#include "include_doctest/lib.hpp"

namespace include_doctest {

enum class TokenKind : std::uint8_t { group, ident, punct, literal };
enum class Delimiter : std::uint8_t { parenthesis, brace, bracket, none };
enum class Spacing : std::uint8_t { alone, joint };

}  // namespace include_doctest

/// The engine run without a compiler: tokens lexed from Rust source text, for
/// the unit tests and the command-line tool.
namespace include_doctest::native {

/// A half-open range [begin, end) of byte offsets into lexed source text.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(ByteRange, ByteRange) = default;
};

struct TokenTree;

/// Token trees in order. Owns them.
struct TokenStream {
  std::vector<TokenTree> trees;
};

/// A literal of any kind. `text` is exactly as written: prefix, quotes,
/// hashes, contents with escapes unprocessed, suffix.
struct Literal {
  std::string text;
  Span span;
};

/// An identifier; `name` excludes the "r#" of a raw one.
struct Ident {
  std::string name;
  bool raw = false;
  Span span;
};

/// One punctuation character. Joint when the next token is punctuation
/// written right after it, as the compiler reports it.
struct Punct {
  char ch = '!';
  Spacing spacing = Spacing::alone;
  Span span;
};

/// A delimited stream; its span covers both delimiters.
struct Group {
  Delimiter delimiter = Delimiter::none;
  TokenStream stream;
  Span span;
};

struct TokenTree {
  // Alternatives in the order of TokenKind, so that the index is the kind.
  std::variant<Group, Ident, Punct, Literal> node;
  // Lexed right before the next tree of its stream, with no space or comment
  // between, as in `a::b` or `-1`. The compiler remembers this and prints
  // such tokens together; the printer does the same.
  bool adjacent = false;

  [[nodiscard]] TokenKind kind() const noexcept {
    return static_cast<TokenKind>(node.index());
  }
  [[nodiscard]] Span span() const noexcept;
  void set_span(Span span) noexcept;
};

/// The spans of lexed tokens and what the macro declared. Span ids are
/// handed out by the host: id 0 is the call site, every other id names a
/// byte range recorded by `new_span`. Spans from one host mean nothing to
/// another. The macro itself sees these tokens only as the flat records a
/// compiler host sends, through `run_macro`.
class NativeHost {
 public:
  using TokenStream = native::TokenStream;
  using TokenTree = native::TokenTree;
  using Literal = native::Literal;

  [[nodiscard]] Span call_site() const noexcept { return Span{0}; }
  /// The tree as the compiler would print it.
  [[nodiscard]] detail::String to_string(const TokenTree& tree) const;
  /// Precondition: the tree is a literal.
  [[nodiscard]] Literal as_literal(const TokenTree& tree) const;
  /// A suffix-free string literal whose value is `value`, at the call site.
  [[nodiscard]] Literal string_literal(std::string_view value) const;
  /// Made tokens carry the call site.
  [[nodiscard]] TokenTree group(Delimiter delimiter, TokenStream stream) const;
  [[nodiscard]] TokenStream new_stream() const;
  void set_span(TokenTree& tree, Span span) const noexcept;
  void track_path(std::string_view path);
  /// Reads the process environment: false when `name` is unset.
  [[nodiscard]] bool env_var(const char* name, detail::String& value) const;

  /// A new span for `range`. Past 2^32 - 1 spans, the call site.
  [[nodiscard]] Span new_span(ByteRange range);
  /// The byte range of `span`; empty for the call site or a foreign id.
  [[nodiscard]] std::optional<ByteRange> range(Span span) const noexcept;

  /// Every path passed to `track_path`, in order.
  [[nodiscard]] const std::vector<std::string>& tracked_paths() const noexcept {
    return tracked_paths_;
  }

 private:
  std::vector<ByteRange> ranges_;  // span id n is ranges_[n - 1]
  std::vector<std::string> tracked_paths_;
};

/// The macro as a compiler runs it: `input` crosses into the engine as flat
/// records through the same C entry the Rust glue calls, and the answer
/// comes back as tokens (one string literal, or a compile_error!
/// invocation). The paths it declares go to `host.track_path`, and
/// CARGO_MANIFEST_DIR is read from the environment. Throws std::bad_alloc
/// when the engine runs out of memory.
[[nodiscard]] TokenStream run_macro(NativeHost& host, const TokenStream& input);

/// How deeply `lex` lets delimiters nest. Bounds the recursion of printing
/// and destroying a lexed stream.
inline constexpr std::size_t max_nesting = 256;

/// Lexes Rust token source text. Whitespace and comments are skipped; doc
/// comments and non-ASCII identifiers are refused. Every token gets a span
/// of `host` naming its bytes in `source`, and a failure is an `Error` whose
/// span names the offending bytes.
[[nodiscard]] Result<TokenStream> lex(NativeHost& host, std::string_view source);

/// The stream as source text: spaces only where tokens need them or where
/// the compiler prints them, groups inside their delimiters. Lexing the text
/// again gives the same tokens.
[[nodiscard]] std::string print(const TokenStream& stream);
/// The text of a stream holding only `tree`.
[[nodiscard]] std::string print(const TokenTree& tree);

/// The text of a string literal whose value is `value`: quotes, backslashes
/// and control characters escaped, everything else as it is. Invalid UTF-8
/// becomes U+FFFD, since no string literal can hold it.
[[nodiscard]] std::string quote_string(std::string_view value);

/// The value of a string literal written as `text` (plain or raw, without
/// prefix or suffix), escapes processed; empty for any other text.
[[nodiscard]] std::optional<std::string> string_value(std::string_view text);

/// Why `expand_argument` failed: the macro's message, and the bytes of the
/// argument it points at, or empty for the call site.
struct ArgumentError {
  std::string message;
  std::optional<ByteRange> range;
};

struct ArgumentExpansion {
  /// The value of the string literal the macro returns, or its error.
  Result<std::string, ArgumentError> text;
  /// The files the expansion depends on.
  std::vector<std::string> tracked_paths;
};

/// Runs the macro as the compiler would on `tokens`, its argument written as
/// Rust source text: a lexer error or the macro's error is a failure.
/// Relative paths are resolved against CARGO_MANIFEST_DIR, read from the
/// environment. The result owns all its text.
[[nodiscard]] ArgumentExpansion expand_argument(std::string_view tokens);

/// The same on tokens already lexed with `host`.
[[nodiscard]] ArgumentExpansion expand_tokens(NativeHost& host, const TokenStream& input);

}  // namespace include_doctest::native
