// include-doctest - UTF-8 whitespace helpers shared by the classifier and the
// second pass
#pragma once

#include <cstddef>
#include <string_view>

namespace include_doctest {

/// True for the 25 code points with the Unicode White_Space property.
/// U+180E, U+200B, U+2060 and U+FEFF are not among them.
[[nodiscard]] constexpr bool is_whitespace(char32_t c) noexcept {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace detail {

[[nodiscard]] constexpr unsigned char byte_at(std::string_view s,
                                              std::size_t i) noexcept {
  return static_cast<unsigned char>(s[i]);
}

// Decodes the two- or three-byte sequence at `i` (the only lengths a
// non-ASCII whitespace character has) and returns its length if it is
// whitespace, else 0. Anything malformed counts as not whitespace.
[[nodiscard]] constexpr std::size_t multibyte_whitespace_at(std::string_view s,
                                                            std::size_t i) noexcept {
  const unsigned lead = byte_at(s, i);
  if (lead == 0xC2 && i + 1 < s.size()) {
    const unsigned b1 = byte_at(s, i + 1);
    return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  }
  if (lead >= 0xE1 && lead <= 0xE3 && i + 2 < s.size()) {
    const unsigned b1 = byte_at(s, i + 1);
    const unsigned b2 = byte_at(s, i + 2);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    const char32_t c = ((lead & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
    return is_whitespace(c) ? 3 : 0;
  }
  return 0;
}

[[nodiscard]] constexpr bool is_ascii_whitespace(unsigned char c) noexcept {
  return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

}  // namespace detail

/// Byte length of the whitespace character that starts `s`, or 0.
[[nodiscard]] constexpr std::size_t whitespace_prefix_len(std::string_view s) noexcept {
  if (s.empty()) return 0;
  const unsigned char c = detail::byte_at(s, 0);
  if (c < 0x80) return detail::is_ascii_whitespace(c) ? 1 : 0;
  return detail::multibyte_whitespace_at(s, 0);
}

/// Byte length of the whitespace character that ends `s`, or 0.
[[nodiscard]] constexpr std::size_t whitespace_suffix_len(std::string_view s) noexcept {
  const std::size_t n = s.size();
  if (n == 0) return 0;
  const unsigned char c = detail::byte_at(s, n - 1);
  if (c < 0x80) return detail::is_ascii_whitespace(c) ? 1 : 0;
  if (n >= 2 && detail::byte_at(s, n - 2) == 0xC2)
    return detail::multibyte_whitespace_at(s, n - 2);
  if (n >= 3 && detail::multibyte_whitespace_at(s, n - 3) == 3) return 3;
  return 0;
}

/// `s` without its leading whitespace. Never splits a character.
[[nodiscard]] constexpr std::string_view trim_start(std::string_view s) noexcept {
  while (const std::size_t n = whitespace_prefix_len(s)) s.remove_prefix(n);
  return s;
}

/// `s` without its trailing whitespace. Never splits a character.
[[nodiscard]] constexpr std::string_view trim_end(std::string_view s) noexcept {
  while (const std::size_t n = whitespace_suffix_len(s)) s.remove_suffix(n);
  return s;
}

[[nodiscard]] constexpr std::string_view trim(std::string_view s) noexcept {
  return trim_end(trim_start(s));
}

}  // namespace include_doctest
