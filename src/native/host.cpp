// include-doctest - the native token model and its printer

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>  // GetEnvironmentVariableW
#endif

#include <cassert>
#include <cstdint>
#include <cstdlib>  // std::getenv
#include <limits>
#include <string>
#include <utility>

#include "include_doctest/native.hpp"
#include "include_doctest/utf8.hpp"

namespace include_doctest::native {
namespace {

// Keywords before which the compiler's printer keeps a space ahead of "(",
// as in `if (a)`: the strict, reserved and 2018 keywords, and "_".
constexpr std::string_view reserved_words[] = {
    "_",      "as",    "break",    "const",  "continue", "crate",   "else",    "enum",
    "extern", "false", "fn",       "for",    "if",       "impl",    "in",      "let",
    "loop",   "match", "mod",      "move",   "mut",      "pub",     "ref",     "return",
    "self",   "Self",  "static",   "struct", "super",    "trait",   "true",    "type",
    "unsafe", "use",   "where",    "while",  "abstract", "become",  "box",     "do",
    "final",  "macro", "override", "priv",   "typeof",   "unsized", "virtual", "yield",
    "async",  "await", "dyn",      "try"};

bool is_reserved(std::string_view word) {
  for (const std::string_view r : reserved_words) {
    if (r == word) return true;
  }
  return false;
}

const Punct* as_punct(const TokenTree& t) { return std::get_if<Punct>(&t.node); }

bool is_punct(const TokenTree& t, char ch) {
  const Punct* p = as_punct(t);
  return p != nullptr && p->ch == ch;
}

// Goes by the first byte, so "1", "0x1f" and "1.5" count, while a string or character literal,
// which starts with a quote or a letter, does not.
bool is_numeric(const TokenTree& t) {
  const Literal* l = std::get_if<Literal>(&t.node);
  return l != nullptr && !l->text.empty() && l->text[0] >= '0' && l->text[0] <= '9';
}

// Whether the printer puts a space between `a` and `b`: none where the
// source had none, else the compiler's rules where they are safe; two extra
// ones keep the text lexing back the same.
bool space_between(const TokenTree& a, const TokenTree& b) {
  // Comes first because it overrides every rule below, those that add a space for safety included.
  if (a.adjacent) return false;
  // A joint punct is glued to what follows, as in "->" or "::", with the comment openers as the
  // one exception.
  if (const Punct* p = as_punct(a); p != nullptr && p->spacing == Spacing::joint) {
    // "//" or "/*" would start a comment.
    return p->ch == '/' && (is_punct(b, '/') || is_punct(b, '*'));
  }
  const bool a_punct = a.kind() == TokenKind::punct;
  const bool b_punct = b.kind() == TokenKind::punct;
  // Only when `b` is not a punct; a lone "." before another punct goes on to the later rules.
  if (is_punct(a, '.') && !b_punct) return false;  // x.y, t.0
  // Separators cling to the token before them: "a," and "a;". Only a number before a "." keeps its
  // space.
  if (!a_punct && (is_punct(b, ',') || is_punct(b, ';') || is_punct(b, '.'))) {
    // "1 ." must not become the float "1.".
    return is_punct(b, '.') && is_numeric(a);
  }
  if (const Ident* i = std::get_if<Ident>(&a.node)) {
    const Group* g = std::get_if<Group>(&b.node);
    if (g != nullptr && g->delimiter == Delimiter::parenthesis) {
      // True keeps the space. "f(x)" and a raw name such as "r#if(x)" get none, and neither do
      // three words of the table that are written tight: "fn(u8)", "Self(x)" and "pub(crate)".
      return !(i->raw || !is_reserved(i->name) || i->name == "fn" || i->name == "Self" ||
               i->name == "pub");
    }
  }
  // An attribute stays in one piece: "#[test]", not "# [test]".
  if (is_punct(a, '#')) {
    const Group* g = std::get_if<Group>(&b.node);
    if (g != nullptr && g->delimiter == Delimiter::bracket) return false;
  }
  return true;
}

void print_stream(const TokenStream& stream, std::string& out);

void print_tree(const TokenTree& tree, std::string& out) {
  switch (tree.kind()) {
    case TokenKind::group: {
      const Group& g = std::get<Group>(tree.node);
      switch (g.delimiter) {
        case Delimiter::parenthesis:
          out += '(';
          print_stream(g.stream, out);
          out += ')';
          break;
        case Delimiter::bracket:
          out += '[';
          print_stream(g.stream, out);
          out += ']';
          break;
        case Delimiter::brace:
          // Braces are padded inside, unlike the other delimiters. The empty case is separate,
          // since the padding would otherwise give two spaces.
          if (g.stream.trees.empty()) {
            out += "{}";
          } else {
            out += "{ ";
            print_stream(g.stream, out);
            out += " }";
          }
          break;
        // An invisible group leaves no trace in the text: its contents are printed as if they
        // stood in the outer stream.
        case Delimiter::none:
          print_stream(g.stream, out);
          break;
      }
      break;
    }
    case TokenKind::ident: {
      const Ident& i = std::get<Ident>(tree.node);
      if (i.raw) out += "r#";
      out += i.name;
      break;
    }
    case TokenKind::punct:
      out += std::get<Punct>(tree.node).ch;
      break;
    case TokenKind::literal:
      out += std::get<Literal>(tree.node).text;
      break;
  }
}

void print_stream(const TokenStream& stream, std::string& out) {
  const std::vector<TokenTree>& trees = stream.trees;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    print_tree(trees[i], out);
    // Decided between neighbours of one stream only. A group counts as a single tree here, so its
    // first and last inner tokens are never weighed against what stands outside it.
    if (i + 1 < trees.size() && space_between(trees[i], trees[i + 1])) out += ' ';
  }
}

void append_hex(std::uint32_t value, std::string& out) {
  constexpr std::string_view digits = "0123456789abcdef";
  // Eight digits hold any 32-bit value at four bits each.
  char buf[8];
  std::size_t n = 0;
  // The digits come out lowest first and are then copied backwards: 0x1b stores 'b', '1' and
  // appends "1b". The test is at the end so that zero still yields one digit.
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) out += buf[--n];
}

}  // namespace

// Not std::visit, which may throw bad_variant_access: a node is never
// valueless, and these are noexcept.
Span TokenTree::span() const noexcept {
  if (const auto* g = std::get_if<Group>(&node)) return g->span;
  if (const auto* i = std::get_if<Ident>(&node)) return i->span;
  if (const auto* p = std::get_if<Punct>(&node)) return p->span;
  if (const auto* l = std::get_if<Literal>(&node)) return l->span;
  return Span{};
}

void TokenTree::set_span(Span span) noexcept {
  // Only the group's own span changes; the tokens inside keep theirs. At most one of these four
  // tests succeeds, since a node holds one alternative.
  if (auto* g = std::get_if<Group>(&node)) g->span = span;
  if (auto* i = std::get_if<Ident>(&node)) i->span = span;
  if (auto* p = std::get_if<Punct>(&node)) p->span = span;
  if (auto* l = std::get_if<Literal>(&node)) l->span = span;
}

detail::String NativeHost::to_string(const TokenTree& tree) const {
  return detail::String(print(tree));
}

// False means the variable is absent, and `value` is then left as it was. A variable that is set
// but empty gives true and an empty string.
bool NativeHost::env_var(const char* name, detail::String& value) const {
#if defined(_WIN32)
  // getenv would give the ANSI code page, and cannot tell an empty variable
  // from an absent one; the environment itself is UTF-16.
  std::wstring wide_name;
  // Widens byte by byte, which is right for ASCII names only.
  for (const char* c = name; *c != '\0'; ++c) wide_name += static_cast<wchar_t>(*c);
  std::wstring wide(256, L'\0');
  // A value of 300 characters does not fit at first: the call returns 301, the buffer grows to
  // that, and the second call returns 300, which fits. It is a loop because the variable may
  // change between two calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), wide.data(),
                                              static_cast<DWORD>(wide.size()));
    // A zero length alone is ambiguous, as an empty variable gives it too. The error code decides,
    // and it is cleared before the call so that an older one is not read.
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
    if (n < wide.size()) {
      wide.resize(n);
      break;
    }
    wide.resize(n);  // too small: n counts the terminating NUL
  }
  // The first conversion only measures. Its length is explicit, so no terminating NUL is counted,
  // and an empty value skips both calls because the function rejects a length of zero.
  const int len = wide.empty() ? 0
                               : ::WideCharToMultiByte(CP_UTF8, 0, wide.data(),
                                                       static_cast<int>(wide.size()),
                                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(len), '\0');
  if (len > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                          utf8.data(), len, nullptr, nullptr);
  value = detail::String(std::string_view(utf8));
  return true;
#else
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = detail::String(found);
  return true;
#endif
}

NativeHost::Literal NativeHost::as_literal(const TokenTree& tree) const {
  const Literal* literal = std::get_if<Literal>(&tree.node);
  // Callers must pass a literal. With assertions compiled out, a wrong tree yields an empty string
  // literal instead of a null dereference.
  assert(literal != nullptr);
  if (literal == nullptr) return Literal{"\"\"", call_site()};
  return *literal;
}

NativeHost::Literal NativeHost::string_literal(std::string_view value) const {
  return Literal{quote_string(value), call_site()};
}

TokenTree NativeHost::group(Delimiter delimiter, TokenStream stream) const {
  return TokenTree{Group{delimiter, std::move(stream), call_site()}, false};
}

void NativeHost::set_span(TokenTree& tree, Span span) const noexcept {
  tree.set_span(span);
}

TokenStream NativeHost::new_stream() const { return TokenStream{}; }

void NativeHost::track_path(std::string_view path) { tracked_paths_.emplace_back(path); }

Span NativeHost::new_span(ByteRange range) {
  // Ids are 32 bits wide and 0 is taken by the call site. Once they run out, further spans lose
  // their position rather than wrap round to another token's.
  if (ranges_.size() >= std::numeric_limits<std::uint32_t>::max()) return call_site();
  ranges_.push_back(range);
  // The id is the size after the push, so the first range gets 1 and range() subtracts one to find
  // it.
  return Span{static_cast<std::uint32_t>(ranges_.size())};
}

std::optional<ByteRange> NativeHost::range(Span span) const noexcept {
  // The call site has no range, and an id beyond the list was not given out by this host.
  if (span.id == 0 || span.id > ranges_.size()) return std::nullopt;
  return ranges_[span.id - 1];
}

std::string print(const TokenStream& stream) {
  std::string out;
  print_stream(stream, out);
  return out;
}

std::string print(const TokenTree& tree) {
  std::string out;
  print_tree(tree, out);
  return out;
}

std::string quote_string(std::string_view value) {
  // Declared outside the branch because `value` may be pointed at it and is read until the end of
  // the function.
  std::string lossy;
  if (!is_valid_utf8(value)) {
    lossy = to_utf8_lossy(value);
    value = lossy;
  }
  std::string out;
  // The two quotes and the bytes as they are; escapes can make the result longer, and the string
  // then grows.
  out.reserve(value.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        // Unambiguous even before a digit, since Rust has no octal escapes.
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          append_hex(c, out);
          out += '}';
        } else if (c == 0xC2 && i + 1 < value.size() &&
                   static_cast<unsigned char>(value[i + 1]) < 0xA0) {
          // U+0080 to U+009F, the C1 controls: invisible, so escaped too.
          out += "\\u{";
          append_hex(static_cast<unsigned char>(value[i + 1]) & 0xFFu, out);
          out += '}';
          // The second byte is already part of the escape; left in place, it would be copied as a
          // stray continuation byte.
          ++i;
        } else {
          // Longer UTF-8 sequences pass through here one byte at a time and stay whole, as none of
          // their bytes matches a case above.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace include_doctest::native
