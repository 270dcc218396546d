// include-doctest - Unicode whitespace, for trimming lines
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

#include "utf8_decode.hpp"

namespace include_doctest::detail {

/// True for the 25 code points with the Unicode White_Space property.
/// U+180E, U+200B, U+2060 and U+FEFF are not among them.
[[nodiscard]] constexpr bool is_whitespace(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

[[nodiscard]] constexpr bool is_ascii_whitespace(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

/// Byte length of the whitespace character that starts `s`, or 0. Anything
/// malformed counts as not whitespace.
[[nodiscard]] constexpr std::size_t whitespace_prefix_len(detail::Str s) noexcept {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return is_ascii_whitespace(c) ? 1 : 0;
  const Decoded d = decode_at(s, 0);
  return d.length != 0 && is_whitespace(d.value) ? d.length : 0;
}

/// Byte length of the whitespace character that ends `s`, or 0.
[[nodiscard]] constexpr std::size_t whitespace_suffix_len(detail::Str s) noexcept {
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const auto c = static_cast<unsigned char>(s[n - 1]);
  if (c < 0x80) return is_ascii_whitespace(c) ? 1 : 0;
  // The last character starts at the last byte that is not a continuation
  // byte; it counts only if it is well-formed and reaches the end.
  std::size_t start = n - 1;
  while (start > 0 && n - start < 4 &&
         (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  const Decoded d = decode_at(s, start);
  return d.length == n - start && is_whitespace(d.value) ? d.length : 0;
}

/// `s` without its leading whitespace. Never splits a character.
[[nodiscard]] constexpr detail::Str trim_start(detail::Str s) noexcept {
  // Text starts with a printable ASCII character far more often than not.
  if (s.empty() || static_cast<unsigned char>(s[0]) - 0x21u < 0x5Eu) return s;
  while (const std::size_t n = whitespace_prefix_len(s)) s.remove_prefix(n);
  return s;
}

/// `s` without its trailing whitespace. Never splits a character.
[[nodiscard]] constexpr detail::Str trim_end(detail::Str s) noexcept {
  if (s.empty() || static_cast<unsigned char>(s.back()) - 0x21u < 0x5Eu) return s;
  while (const std::size_t n = whitespace_suffix_len(s)) s.remove_suffix(n);
  return s;
}

}  // namespace include_doctest::detail
