// include-doctest - a lexer for Rust token source text

#include <algorithm>  // std::min, std::max
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "include_doctest/native.hpp"
#include "utf8_decode.hpp"

namespace include_doctest::native {
namespace {

// Turns Rust source text into nested token trees in one forward pass, and reads string literals
// back into their values. `lex` runs a `Lexer`, whose loop alternates between skipping trivia and
// taking one token at `pos_`, while a stack of frames holds the groups still open. The contents of
// literals go through `cook` or `check_raw`, which report a `Fault` at an offset into the
// contents; the lexer shifts it to source offsets and makes it an `Error`. `string_value` uses the
// same two checks, so both entry points share one set of literal rules. The first failure ends the
// work.
constexpr int eof = -1;

// One code point and the bytes it takes. Callers that advance by `len` must deal with 0 first, or
// they would loop on the same byte; code working on unchecked text raises it to 1 when it only
// needs a range to report.
struct Decoded {
  std::uint32_t c = 0;
  std::size_t len = 0;  // 0: not well-formed UTF-8
};

// The engine's decoder, in the shape the lexer's callers use.
Decoded decode(std::string_view s, std::size_t i) noexcept {
  const detail::Decoded d = detail::decode_at(s, i);
  return {static_cast<std::uint32_t>(d.value), d.length};
}

// Expects a Unicode scalar value: surrogates and anything above U+10FFFF are refused in `escape`
// before this runs. The leading byte carries the length and each later byte six bits, so 0xE9
// becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void append_utf8(std::uint32_t c, std::string& out) {
  const auto put = [&](std::uint32_t b) { out += static_cast<char>(b); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6)), put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12)), put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18)), put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F)), put(0x80 | (c & 0x3F));
  }
}

// The language's Pattern_White_Space, which is not the classifier's
// White_Space: it has U+200E and U+200F, and lacks U+00A0.
bool is_pattern_whitespace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0x200E ||
         c == 0x200F || c == 0x2028 || c == 0x2029;
}

// These predicates take an `int` because they are fed bytes as 0 to 255 or `eof`. Since `eof` is
// negative it fails all of them, so callers can look past the end without a separate bounds test.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_id_start(int c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_id_continue(int c) { return is_id_start(c) || is_digit(c); }
// Every character that the compiler makes a punctuation token of; "'" only
// ever starts a lifetime or a character literal.
bool is_operator(int c) {
  constexpr std::string_view ops = "=<>!~+-*/%^&|@.,;:#$?";
  return c > 0 && c < 0x80 && ops.find(static_cast<char>(c)) != std::string_view::npos;
}

// Precondition: `is_hex(c)`. Any other character falls through to the last line and gives a
// meaningless number.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Identifiers that the compiler refuses to write with "r#".
bool can_be_raw(std::string_view name) {
  return name != "_" && name != "crate" && name != "self" && name != "super" &&
         name != "Self";
}

// A character as messages show it: controls as escapes.
std::string shown(std::string_view s, std::size_t i, std::size_t len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (len == 1) {
    switch (c) {
      case '\t':
        return "\\t";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\0':
        return "\\0";
      default:
        break;
    }
  }
  if (len == 1 && (c < 0x20 || c == 0x7F)) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out = "\\u{";
    if (c >= 0x10) out += digits[c >> 4];
    out += digits[c & 0xF];
    out += '}';
    return out;
  }
  return std::string(s.substr(i, len));
}

enum class Mode { str, byte_str, c_str, character, byte };

bool is_char_mode(Mode m) { return m == Mode::character || m == Mode::byte; }
bool is_byte_mode(Mode m) { return m == Mode::byte_str || m == Mode::byte; }

// A fault in the contents of a literal, at offsets into those contents.
struct Fault {
  // The text ends up in an `Error` through `Lexer::fail`, which adds the offset where the contents
  // begin; `string_value` only looks at whether there is a fault.
  std::string message;
  std::size_t begin = 0;
  std::size_t end = 0;
};

const char* const nul_in_c_string =
    "null characters in C string literals are not supported";

// Checks one escape at body[i] == '\\' and moves `i` past it; appends its
// value to `out` when given, and counts it in `units` unless it is a line
// continuation.
std::optional<Fault> escape(std::string_view body, std::size_t& i, Mode mode,
                            std::string* out, std::size_t& units) {
  const std::size_t start = i;
  // Reads past the end give `eof`, which matches no escape and no hex digit, so a body cut off in
  // mid-escape becomes a fault rather than an out-of-range read.
  const auto at = [&](std::size_t k) -> int {
    return k < body.size() ? static_cast<unsigned char>(body[k]) : eof;
  };
  const int e = at(i + 1);
  std::uint32_t value = 0;
  bool raw_byte = false;  // a \x escape above 0x7F in a byte or C string
  switch (e) {
    case 'n':
      value = '\n', i += 2;
      break;
    case 'r':
      value = '\r', i += 2;
      break;
    case 't':
      value = '\t', i += 2;
      break;
    case '\\':
      value = '\\', i += 2;
      break;
    case '\'':
      value = '\'', i += 2;
      break;
    case '"':
      value = '"', i += 2;
      break;
    case '0':
      value = 0, i += 2;
      break;
    case 'x': {
      // The end of the range is clamped because the body may stop early: for the contents \x4 the
      // body has 3 bytes, and i + 4 would point one past them.
      if (!is_hex(at(i + 2)) || !is_hex(at(i + 3))) {
        return Fault{"numeric character escape is too short", start,
                     std::min(i + 4, body.size())};
      }
      value =
          static_cast<std::uint32_t>(hex_value(at(i + 2)) * 16 + hex_value(at(i + 3)));
      i += 4;
      // In text a \x escape names a character and stops at 7F. In byte and C strings it names a
      // byte, so the value must skip the UTF-8 encoding below.
      if (value > 0x7F) {
        if (mode == Mode::str || mode == Mode::character) {
          return Fault{"out of range hex escape: must be at most \\x7f", start, i};
        }
        raw_byte = true;
      }
      break;
    }
    case 'u': {
      if (is_byte_mode(mode)) {
        return Fault{"unicode escape in a byte literal", start, start + 2};
      }
      if (at(i + 2) != '{') {
        return Fault{"incorrect unicode escape sequence: expected `{`", start, start + 2};
      }
      std::size_t j = i + 3;
      if (at(j) == '_') return Fault{"invalid start of unicode escape: `_`", j, j + 1};
      std::size_t digits = 0;
      while (true) {
        const int c = at(j);
        if (c == eof) return Fault{"unterminated unicode escape", start, j};
        if (c == '}') break;
        if (c == '_') {
          ++j;
          continue;
        }
        if (!is_hex(c)) {
          const std::size_t len = std::max<std::size_t>(decode(body, j).len, 1);
          return Fault{
              "invalid character in unicode escape: `" + shown(body, j, len) + "`", j,
              j + len};
        }
        // The limit is tested before the digit is added, so `value` never exceeds 0xFFFFFF and
        // cannot overflow. Underscores don't count towards the six.
        if (++digits > 6) return Fault{"overlong unicode escape", start, j + 1};
        value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
        ++j;
      }
      ++j;
      if (digits == 0) return Fault{"empty unicode escape", start, j};
      // Six digits can still name something that is no scalar value: beyond U+10FFFF, or a
      // surrogate such as D800, for which no valid UTF-8 exists.
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return Fault{"invalid unicode character escape", start, j};
      }
      i = j;
      break;
    }
    default: {
      // A backslash before a line break, LF or CRLF, is a continuation in string modes. In
      // character modes it falls through to the unknown escape fault.
      const bool newline = e == '\n' || (e == '\r' && at(i + 2) == '\n');
      if (newline && !is_char_mode(mode)) {
        // A line continuation: the line break and the whitespace after it
        // are no part of the value.
        i += e == '\n' ? 2 : 3;
        while (at(i) == ' ' || at(i) == '\t' || at(i) == '\n' || at(i) == '\r') ++i;
        // Returns before `units` is increased and before anything is appended: an "a", a
        // backslash, a line break, three spaces and a "b" have the value "ab" and two units.
        return std::nullopt;
      }
      // Must come before the decode below, which needs a byte at i + 1. From `string_value` this
      // is reached with text whose closing quote is itself escaped, since the contents then end in
      // a lone backslash.
      if (e == eof) return Fault{"incomplete escape sequence", start, start + 1};
      const std::size_t len = std::max<std::size_t>(decode(body, i + 1).len, 1);
      return Fault{"unknown character escape: `" + shown(body, i + 1, len) + "`", start,
                   i + 1 + len};
    }
  }
  if (mode == Mode::c_str && value == 0) return Fault{nul_in_c_string, start, i};
  if (out != nullptr) {
    if (raw_byte) {
      *out += static_cast<char>(value);
    } else {
      append_utf8(value, *out);
    }
  }
  ++units;
  return std::nullopt;
}

// Checks the contents of a quoted literal, every character and escape, and
// appends its value to `out` when given. `units` counts its characters.
std::optional<Fault> cook(std::string_view body, Mode mode, std::string* out,
                          std::size_t& units) {
  std::size_t i = 0;
  // Each round consumes a whole escape or a whole character, so `i` stays on a character boundary.
  // `escape` moves `i` itself, which is why its branch continues without adding anything.
  while (i < body.size()) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '\\') {
      if (std::optional<Fault> f = escape(body, i, mode, out, units)) return f;
      continue;
    }
    const Decoded d = decode(body, i);
    // `lex` checks the whole source beforehand, but `string_value` passes its text straight in, so
    // ill-formed bytes have to be caught here. It also guarantees that the step at the end of the
    // loop is not zero.
    if (d.len == 0) return Fault{"invalid UTF-8", i, i + 1};
    if (is_char_mode(mode) && (c == '\t' || c == '\n' || c == '\r' || c == '\'')) {
      return Fault{"character constant must be escaped: `" + shown(body, i, 1) + "`", i,
                   i + 1};
    }
    // A CR is accepted only as the first half of a CRLF line break.
    if (c == '\r' && !(i + 1 < body.size() && body[i + 1] == '\n')) {
      return Fault{"bare CR not allowed in a literal, use \\r instead", i, i + 1};
    }
    // `quoted` stops at the first unescaped quote, so its bodies hold none. `string_value` only
    // looks at the two ends of its text, and for "a"b" it depends on this test.
    if (!is_char_mode(mode) && c == '"') return Fault{"unescaped `\"`", i, i + 1};
    if (is_byte_mode(mode) && d.c >= 0x80) {
      return Fault{"non-ASCII character in a byte literal", i, i + d.len};
    }
    if (mode == Mode::c_str && d.c == 0) return Fault{nul_in_c_string, i, i + 1};
    if (out != nullptr) out->append(body.substr(i, d.len));
    ++units;
    i += d.len;
  }
  return std::nullopt;
}

// Checks the contents of a raw literal, which has no escapes.
std::optional<Fault> check_raw(std::string_view body, Mode mode) {
  // Going byte by byte is enough: the characters looked for are ASCII, and no byte of a multi-byte
  // UTF-8 sequence is below 0x80.
  for (std::size_t i = 0; i < body.size(); ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c == '\r' && !(i + 1 < body.size() && body[i + 1] == '\n')) {
      return Fault{"bare CR not allowed in a raw string", i, i + 1};
    }
    if (is_byte_mode(mode) && c >= 0x80) {
      return Fault{"non-ASCII character in a raw byte string", i,
                   i + std::max<std::size_t>(decode(body, i).len, 1)};
    }
    if (mode == Mode::c_str && c == 0) return Fault{nul_in_c_string, i, i + 1};
  }
  return std::nullopt;
}

// Holds the position and the open groups for one pass over one source. `src_` is a view and
// `host_` a reference, so both must outlive the lexer. `run` may be called once, as it neither
// resets `pos_` nor leaves its stack in the starting state. Methods that take a token return an
// empty optional on success, with `pos_` just past the token.
class Lexer {
 public:
  Lexer(NativeHost& host, std::string_view source) : host_(host), src_(source) {}

  Result<TokenStream> run() {
    // Checking all of the UTF-8 first means that a later decode at a character boundary inside
    // `src_` never has length 0, so the other methods can add that length without testing it.
    for (std::size_t i = 0; i < src_.size();) {
      const std::size_t len = decode(src_, i).len;
      if (len == 0) return fail(i, i + 1, "invalid UTF-8");
      i += len;
    }
    // The bottom frame stands for the whole input. Its delimiter and offset are placeholders, and
    // `close` never pops it.
    stack_.push_back(Frame{Delimiter::none, 0, TokenStream{}, 0});
    while (true) {
      // Trivia is skipped before the end test, so that trailing spaces or comments don't lead to a
      // `token` call with nothing left to read.
      if (std::optional<Error> e = skip_trivia()) return std::move(*e);
      if (pos_ >= src_.size()) break;
      if (std::optional<Error> e = token()) return std::move(*e);
    }
    // Reports the innermost group still open: for `(a [b` that is the bracket.
    if (stack_.size() > 1) {
      const Frame& open = stack_.back();
      return fail(open.open, open.open + 1,
                  std::string("unclosed delimiter: `") + src_[open.open] + "`");
    }
    return std::move(stack_.back().stream);
  }

 private:
  // A group whose closing delimiter has not been seen. Its tokens gather here and become a `Group`
  // in the frame below when it closes.
  struct Frame {
    Delimiter delimiter;
    std::size_t open;  // offset of the opening delimiter
    TokenStream stream;
    std::size_t last_end = 0;  // where the last token of `stream` ends
  };

  [[nodiscard]] int at(std::size_t i) const noexcept {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : eof;
  }

  Error fail(std::size_t begin, std::size_t end, const std::string& message) {
    // A failure takes a span id from the host just as a token does.
    return Error::new_owned(std::string_view(message), host_.new_span({begin, end}));
  }
  Error fail(std::size_t offset, const Fault& f) {
    return fail(offset + f.begin, offset + f.end, f.message);
  }

  // Appends a token that the source has at [begin, end).
  template <class Token>
  void push(Token token, std::size_t begin, std::size_t end) {
    // Works on the innermost open group and leaves `pos_` to the caller. Tokens must arrive in
    // source order, since adjacency is judged only against the last one pushed.
    Frame& frame = stack_.back();
    std::vector<TokenTree>& trees = frame.stream.trees;
    // The flag goes on the earlier tree. In `a::b` each token begins where the one before ended,
    // so `a` and both colons are marked and `b` is not. The emptiness test is needed because a new
    // frame has no last tree, and its `last_end` of 0 says nothing.
    if (!trees.empty() && frame.last_end == begin) trees.back().adjacent = true;
    // Built in place: moving a whole TokenTree into the vector makes g++ 12
    // at -O2 warn that the variant's other alternatives may be read
    // uninitialised (a known false positive of its variant move).
    trees.emplace_back().node.template emplace<Token>(std::move(token));
    frame.last_end = end;
  }

  // Both a token's text and its span run to `end`, so callers pass the end of the suffix, not that
  // of the closing quote or the last digit.
  void push_literal(std::size_t begin, std::size_t end) {
    push(Literal{std::string(src_.substr(begin, end - begin)),
                 host_.new_span({begin, end})},
         begin, end);
    pos_ = end;
  }

  [[nodiscard]] std::size_t ident_end(std::size_t i) const noexcept {
    while (is_id_continue(at(i))) ++i;
    return i;
  }

  // A literal suffix is an identifier written right after the literal.
  [[nodiscard]] std::size_t suffix_end(std::size_t i) const noexcept {
    // The first character is tested separately because a digit can continue a suffix but not start
    // one.
    return is_id_start(at(i)) ? ident_end(i) : i;
  }

  std::optional<Error> skip_trivia() {
    while (pos_ < src_.size()) {
      const int c = at(pos_);
      if (c == '/' && at(pos_ + 1) == '/') {
        const int third = at(pos_ + 2);
        // Exactly three slashes, or `//!`, make a doc comment; four or more make an ordinary one.
        if ((third == '/' && at(pos_ + 3) != '/') || third == '!') {
          return fail(pos_, pos_ + 3, "doc comments are not supported");
        }
        while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      } else if (c == '/' && at(pos_ + 1) == '*') {
        const int third = at(pos_ + 2);
        const int fourth = at(pos_ + 3);
        if ((third == '*' && fourth != '*' && fourth != '/') || third == '!') {
          return fail(pos_, pos_ + 3, "doc comments are not supported");
        }
        const std::size_t start = pos_;
        std::size_t depth = 1;
        pos_ += 2;
        while (depth > 0 && pos_ < src_.size()) {
          if (src_[pos_] == '/' && at(pos_ + 1) == '*') {
            ++depth, pos_ += 2;
          } else if (src_[pos_] == '*' && at(pos_ + 1) == '/') {
            --depth, pos_ += 2;
          } else {
            ++pos_;
          }
        }
        if (depth > 0) return fail(start, start + 2, "unterminated block comment");
      } else {
        const Decoded d = decode(src_, pos_);
        if (!is_pattern_whitespace(d.c)) break;
        pos_ += d.len;
      }
    }
    return std::nullopt;
  }

  // Precondition: `pos_` is inside the source and not at trivia. The cases for r, b and c come
  // before the general identifier test because these letters may open a literal.
  std::optional<Error> token() {
    const std::size_t p = pos_;
    const int c = at(p);
    const int c1 = at(p + 1);
    const int c2 = at(p + 2);
    switch (c) {
      case '(':
        return open(Delimiter::parenthesis);
      case '[':
        return open(Delimiter::bracket);
      case '{':
        return open(Delimiter::brace);
      case ')':
        return close(Delimiter::parenthesis);
      case ']':
        return close(Delimiter::bracket);
      case '}':
        return close(Delimiter::brace);
      case '"':
        return quoted(p, p, Mode::str);
      case '\'':
        return char_or_lifetime();
      case 'r':
        // "r#" before an identifier start is a raw identifier, as in `r#type`. Before anything
        // else it must open a raw string, so `r##"` goes there too, and `r#5` gets that method's
        // message about a missing quote.
        if (c1 == '"' || (c1 == '#' && !is_id_start(c2)))
          return raw_quoted(p, p, Mode::str);
        if (c1 == '#') return raw_ident();
        return ident();
      case 'b':
        if (c1 == '\'') return char_literal(p, p + 1, Mode::byte);
        if (c1 == '"') return quoted(p, p + 1, Mode::byte_str);
        if (c1 == 'r' && (c2 == '"' || c2 == '#'))
          return raw_quoted(p, p + 1, Mode::byte_str);
        return ident();
      case 'c':
        if (c1 == '"') return quoted(p, p + 1, Mode::c_str);
        if (c1 == 'r' && (c2 == '"' || c2 == '#'))
          return raw_quoted(p, p + 1, Mode::c_str);
        return ident();
      default:
        break;
    }
    if (is_digit(c)) return number();
    if (is_id_start(c)) return ident();
    if (is_operator(c)) {
      // Joint when punctuation follows at once, as the compiler reports it;
      // a comment or anything else in between makes it alone.
      const bool joint = is_operator(c1) && !(c1 == '/' && (c2 == '/' || c2 == '*'));
      push(Punct{static_cast<char>(c), joint ? Spacing::joint : Spacing::alone,
                 host_.new_span({p, p + 1})},
           p, p + 1);
      ++pos_;
      return std::nullopt;
    }
    // Nothing matched, so the rest only chooses a message. The whole character is covered, so that
    // the span doesn't cut a multi-byte one in half.
    const std::size_t len = decode(src_, p).len;
    if (c >= 0x80) {
      return fail(p, p + len,
                  "unsupported character `" + shown(src_, p, len) +
                      "`: identifiers must be ASCII, and other characters may "
                      "stand only in literals and comments");
    }
    return fail(p, p + 1, "unknown start of token: " + shown(src_, p, 1));
  }

  std::optional<Error> open(Delimiter delimiter) {
    // The stack also holds the bottom frame, so with 256 groups open its size is 257 and the next
    // opening delimiter is refused; the 256th still passes.
    if (stack_.size() > max_nesting) {
      return fail(pos_, pos_ + 1,
                  "delimiters nested more than " + std::to_string(max_nesting) + " deep");
    }
    stack_.push_back(Frame{delimiter, pos_, TokenStream{}, 0});
    ++pos_;
    return std::nullopt;
  }

  std::optional<Error> close(Delimiter delimiter) {
    const std::size_t p = pos_;
    // Must precede the mismatch test, since the bottom frame has no opening delimiter to name and
    // popping it would leave `run` without a result.
    if (stack_.size() == 1) {
      return fail(p, p + 1,
                  std::string("unexpected closing delimiter: `") + src_[p] + "`");
    }
    if (stack_.back().delimiter != delimiter) {
      return fail(p, p + 1,
                  std::string("mismatched closing delimiter: `") + src_[p] +
                      "` does not close the `" + src_[stack_.back().open] + "`");
    }
    // The frame is taken off first so that `push` puts the group into its parent. For `(a)` at
    // offset 0 the span is [0, 3), and the same range serves for the adjacency test against the
    // neighbours of the group.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    push(Group{delimiter, std::move(frame.stream), host_.new_span({frame.open, p + 1})},
         frame.open, p + 1);
    ++pos_;
    return std::nullopt;
  }

  static const char* kind_name(Mode mode) {
    switch (mode) {
      case Mode::str:
        return "string";
      case Mode::byte_str:
        return "byte string";
      case Mode::c_str:
        return "C string";
      case Mode::character:
        return "character literal";
      case Mode::byte:
        return "byte literal";
    }
    return "literal";
  }

  // A string, byte string or C string starting at `start`, its opening
  // quote at `quote`.
  std::optional<Error> quoted(std::size_t start, std::size_t quote, Mode mode) {
    std::size_t i = quote + 1;
    while (true) {
      if (i >= src_.size()) {
        return fail(start, quote + 1, std::string("unterminated ") + kind_name(mode));
      }
      if (src_[i] == '"') break;
      // A backslash takes the next byte with it, so an escaped quote does not end the literal. The
      // step may go past the end, which the size test at the top of the loop covers.
      i += src_[i] == '\\' ? 2 : 1;
    }
    const std::string_view body = src_.substr(quote + 1, i - quote - 1);
    std::size_t units = 0;
    // Only the check is wanted, so no output is given: the token keeps its text as written.
    if (std::optional<Fault> f = cook(body, mode, nullptr, units))
      return fail(quote + 1, *f);
    push_literal(start, suffix_end(i + 1));
    return std::nullopt;
  }

  // A raw string, raw byte string or raw C string starting at `start`, its
  // "r" at `r`.
  std::optional<Error> raw_quoted(std::size_t start, std::size_t r, Mode mode) {
    const std::string name = std::string("raw ") + kind_name(mode);
    std::size_t i = r + 1;
    std::size_t hashes = 0;
    while (at(i) == '#') ++hashes, ++i;
    if (at(i) == eof) return fail(start, i, "unterminated " + name);
    if (at(i) != '"') {
      const std::size_t len = decode(src_, i).len;
      return fail(
          i, i + len,
          "expected `\"` to open the " + name + ", found `" + shown(src_, i, len) + "`");
    }
    const std::size_t body_begin = i + 1;
    // Each quote checks only the run of hashes after it, and those runs do
    // not overlap, so the search is linear.
    for (std::size_t j = body_begin; j < src_.size(); ++j) {
      if (src_[j] != '"') continue;
      std::size_t n = 0;
      while (n < hashes && at(j + 1 + n) == '#') ++n;
      // Too few hashes means that the quote belongs to the contents: in `r#"a"b"#` the quote
      // before `b` has none and the search goes on.
      if (n < hashes) continue;
      const std::string_view body = src_.substr(body_begin, j - body_begin);
      if (std::optional<Fault> f = check_raw(body, mode)) return fail(body_begin, *f);
      push_literal(start, suffix_end(j + 1 + hashes));
      return std::nullopt;
    }
    return fail(start, body_begin, "unterminated " + name);
  }

  // A character or byte literal starting at `start`, its quote at `quote`.
  std::optional<Error> char_literal(std::size_t start, std::size_t quote, Mode mode) {
    const std::string name = kind_name(mode);
    std::size_t i = quote + 1;
    std::size_t close = 0;
    const int first = at(i);
    const std::size_t first_len = first == eof ? 0 : decode(src_, i).len;
    // A single character followed at once by a quote is taken first, so that `'/'` is not mistaken
    // for a quote left open by the loop below. It also sends `'''` to `cook`, which asks for an
    // escape, instead of calling it empty.
    if (first != '\\' && first != eof && at(i + first_len) == '\'') {
      close = i + first_len;
    } else {
      // Up to the closing quote; a "/" or a line break means the quote was
      // never closed, not that the literal runs on.
      while (true) {
        const int c = at(i);
        if (c == '\'') break;
        if (c == eof || c == '/' || (c == '\n' && at(i + 1) != '\'')) {
          return fail(start, quote + 1, "unterminated " + name);
        }
        // Stepping over the escaped character keeps the middle quote of `'\''` from closing the
        // literal.
        i += c == '\\' ? 2 : 1;
      }
      close = i;
    }
    const std::string_view body = src_.substr(quote + 1, close - quote - 1);
    if (body.empty()) return fail(start, close + 1, "empty " + name);
    std::size_t units = 0;
    if (std::optional<Fault> f = cook(body, mode, nullptr, units))
      return fail(quote + 1, *f);
    if (units != 1) {
      return fail(start, close + 1,
                  name + (mode == Mode::byte ? " may only contain one byte"
                                             : " may only contain one codepoint"));
    }
    push_literal(start, suffix_end(close + 1));
    return std::nullopt;
  }

  std::optional<Error> char_or_lifetime() {
    const std::size_t p = pos_;
    const int c1 = at(p + 1);
    if (c1 == eof) return fail(p, p + 1, "unterminated character literal");
    // The character after the first one decides: `'a'` has a quote there and is a literal, `'ab`
    // has none and is a lifetime. The decoded length is needed because the first character may
    // take several bytes, as in `'é'`.
    const int c2 = at(p + 1 + decode(src_, p + 1).len);
    const bool can_be_lifetime = c2 != '\'' && (is_id_start(c1) || is_digit(c1));
    if (!can_be_lifetime) return char_literal(p, p, Mode::character);

    // A lifetime is a joint "'" and an identifier.
    bool raw = false;
    std::size_t name_begin = p + 1;
    if (c1 == 'r' && c2 == '#' && is_id_start(at(p + 3))) {
      raw = true;
      name_begin = p + 3;
    }
    // For `'r#a` the name starts after the hash, at p + 3, though the identifier's span below
    // still includes the "r#".
    const std::size_t end = ident_end(name_begin);
    const std::string_view name = src_.substr(name_begin, end - name_begin);
    if (raw) {
      if (!can_be_raw(name)) {
        return fail(p, end, "`" + std::string(name) + "` cannot be a raw lifetime");
      }
    } else if (at(end) == '\'') {
      return fail(p, end + 1, "character literal may only contain one codepoint");
    } else if (is_digit(c1)) {
      return fail(p, end, "lifetimes cannot start with a number");
    } else if (at(end) == '#') {
      return fail(p, end + 1, "prefix `'" + std::string(name) + "` is unknown");
    }
    // The two pushes meet at p + 1, so the quote is marked adjacent to its name.
    push(Punct{'\'', Spacing::joint, host_.new_span({p, p + 1})}, p, p + 1);
    push(Ident{std::string(name), raw, host_.new_span({p + 1, end})}, p + 1, end);
    pos_ = end;
    return std::nullopt;
  }

  // An identifier written right before a quote or "#" is a prefix that the
  // language reserves (since the 2021 edition).
  std::optional<Error> finish_ident(std::size_t begin, std::size_t end,
                                    std::string_view name, bool raw) {
    // Looks at the one character after the name: `f"x"` is refused, `f "x"` is an identifier and a
    // string. Raw identifiers are held to the same rule.
    const int next = at(end);
    if (next == '"' || next == '\'' || next == '#') {
      return fail(
          begin, end,
          "prefix `" + std::string(src_.substr(begin, end - begin)) + "` is unknown");
    }
    push(Ident{std::string(name), raw, host_.new_span({begin, end})}, begin, end);
    pos_ = end;
    return std::nullopt;
  }

  std::optional<Error> ident() {
    const std::size_t end = ident_end(pos_);
    return finish_ident(pos_, end, src_.substr(pos_, end - pos_), false);
  }

  std::optional<Error> raw_ident() {
    const std::size_t p = pos_;
    const std::size_t end = ident_end(p + 2);
    const std::string_view name = src_.substr(p + 2, end - p - 2);
    if (!can_be_raw(name)) {
      return fail(p, end, "`" + std::string(name) + "` cannot be a raw identifier");
    }
    return finish_ident(p, end, name, true);
  }

  // Digits and "_" from `i`; whether any digit was among them.
  bool eat_digits(std::size_t& i, bool hex) const noexcept {
    bool any = false;
    while (true) {
      const int c = at(i);
      if (c == '_') {
        ++i;
      } else if (hex ? is_hex(c) : is_digit(c)) {
        any = true, ++i;
      } else {
        return any;
      }
    }
  }

  // The compiler's rules: binary and octal literals take decimal digits and
  // then refuse the wrong ones; "1." is a float unless a "." or an
  // identifier follows, which makes it `1` and a field or range.
  std::optional<Error> number() {
    const std::size_t p = pos_;
    std::size_t i = p + 1;
    int base = 10;
    bool plain_zero = false;
    if (src_[p] == '0') {
      const int c = at(i);
      if (c == 'b' || c == 'o' || c == 'x') {
        base = c == 'b' ? 2 : c == 'o' ? 8 : 16;
        ++i;
        if (!eat_digits(i, base == 16)) {
          return fail(p, suffix_end(i), "no valid digits found for number");
        }
      } else if (is_digit(c) || c == '_') {
        eat_digits(i, false);
      } else if (c != '.' && c != 'e' && c != 'E') {
        plain_zero = true;
      }
    } else {
      eat_digits(i, false);
    }
    // Marks the end of the integer digits before a fraction or suffix is read, so that the digit
    // check further down doesn't look at the 8 in `0b1u8`.
    const std::size_t digits_end = i;
    bool is_float = false;
    bool empty_exponent = false;
    const auto exponent = [&] {
      // Steps over the "e" and an optional sign. A missing digit is only noted here, because the
      // error range should also cover a suffix that is read later.
      ++i;
      if (at(i) == '+' || at(i) == '-') ++i;
      empty_exponent = !eat_digits(i, false);
    };
    if (!plain_zero) {
      const int c = at(i);
      // `1.5` and a final `1.` are floats; `1..2` and `1.max` stop before the dot, which then
      // becomes punctuation of its own.
      if (c == '.' && at(i + 1) != '.' && !is_id_start(at(i + 1))) {
        is_float = true;
        ++i;
        if (is_digit(at(i))) {
          eat_digits(i, false);
          if (at(i) == 'e' || at(i) == 'E') exponent();
        }
      } else if (c == 'e' || c == 'E') {
        is_float = true;
        exponent();
      }
    }
    const std::size_t end = suffix_end(i);
    if (empty_exponent) return fail(p, end, "expected at least one digit in exponent");
    // An octal or binary literal can get here through a dot or an "e", a hexadecimal one only
    // through a dot: `0x1.5` is refused.
    if (is_float && base != 10) {
      const char* name = base == 2 ? "binary" : base == 8 ? "octal" : "hexadecimal";
      return fail(p, end, std::string(name) + " float literal is not supported");
    }
    if (base == 2 || base == 8) {
      // Starts after the two-character prefix. In `0b12` the digit 2 is not below the base, and
      // the error names that digit alone.
      for (std::size_t k = p + 2; k < digits_end; ++k) {
        if (src_[k] != '_' && src_[k] - '0' >= base) {
          return fail(k, k + 1,
                      "invalid digit for a base " + std::to_string(base) + " literal");
        }
      }
    }
    push_literal(p, end);
    return std::nullopt;
  }

  NativeHost& host_;
  std::string_view src_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;  // the open groups, the whole input at the bottom
};

}  // namespace

Result<TokenStream> lex(NativeHost& host, std::string_view source) {
  // Each call needs a new `Lexer`, because one can only run once.
  return Lexer(host, source).run();
}

std::optional<std::string> string_value(std::string_view text) {
  if (text.size() >= 2 && text.starts_with('"') && text.ends_with('"')) {
    std::string value;
    std::size_t units = 0;
    // A fault converts to true, so any fault in the contents makes the answer empty, and the
    // partly built value is dropped.
    if (cook(text.substr(1, text.size() - 2), Mode::str, &value, units))
      return std::nullopt;
    return value;
  }
  if (!text.starts_with('r')) return std::nullopt;
  std::size_t hashes = 0;
  while (hashes + 1 < text.size() && text[hashes + 1] == '#') ++hashes;
  const std::string close = '"' + std::string(hashes, '#');
  const std::size_t body_begin = hashes + 2;
  // With one hash, `r#"a"#` has body_begin 3 and a two-byte close, so its body is 6 - 3 - 2 = 1
  // byte. The size test comes first so that the opening quote cannot also serve as the closing
  // one, as it would in `r"`, and the subtraction below cannot wrap.
  if (text.size() < body_begin + close.size() || text[hashes + 1] != '"' ||
      !text.ends_with(close)) {
    return std::nullopt;
  }
  const std::string_view body =
      text.substr(body_begin, text.size() - body_begin - close.size());
  // If the closing sequence also occurs earlier, the literal ends there and the text is more than
  // one token, as in `r"a"b"`.
  if (body.find(close) != std::string_view::npos || check_raw(body, Mode::str)) {
    return std::nullopt;
  }
  return std::string(body);
}

}  // namespace include_doctest::native
