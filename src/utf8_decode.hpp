// include-doctest - the one UTF-8 decoder, and validation built on it
#pragma once

#include <cstddef>
#include <cstdint>
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/utf8_validate.hpp"

namespace include_doctest::detail {

/// What starts at a position of a byte string: a code point and its length
/// in bytes, or, when `length` is 0, an ill-formed sequence whose maximal
/// prefix is `invalid` bytes long (at least 1).
struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;
  std::size_t invalid = 0;
};

/// Decodes the code point at `s[i]` (i < s.size()) by the table of
/// well-formed byte sequences of the Unicode standard (table 3-7): no
/// overlong forms, no surrogates, nothing above U+10FFFF, no truncation.
[[nodiscard]] constexpr Decoded decode_at(detail::Str s, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) return {lead, 1, 0};
  std::size_t length = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) lo = 0xA0;  // below: overlong
    if (lead == 0xED) hi = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) lo = 0x90;  // below: overlong
    if (lead == 0xF4) hi = 0x8F;  // above: past U+10FFFF
  } else {
    return {0, 0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {0, 0, k};
    const unsigned b = byte(i + k);
    if (b < (k == 1 ? lo : 0x80u) || b > (k == 1 ? hi : 0xBFu)) return {0, 0, k};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, length, 0};
}

}  // namespace include_doctest::detail
