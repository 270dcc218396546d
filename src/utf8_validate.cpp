// include-doctest - UTF-8 validation and lossy decoding

#include "utf8_decode.hpp"

#include <cstdint>
#include <cstring>  // std::memcpy

#include "bits.hpp"

namespace include_doctest::detail {

bool is_valid_utf8(detail::Str s) noexcept {
  const char* const p = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Most source text is ASCII: skip it sixteen (SSE2) or eight bytes at a
    // time, then straight to the first byte that is not.
#if defined(INCLUDE_DOCTEST_SSE2)
    // Sixty-four bytes with one test while they are all ASCII.
    for (; i + 64 <= n; i += 64) {
      const char* const q = p + i;
      const sse2::Bytes any = (sse2::load(q) | sse2::load(q + 16)) |
                              (sse2::load(q + 32) | sse2::load(q + 48));
      if (sse2::high_bits(any) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
      const unsigned high = sse2::high_bits(sse2::load(p + i));
      if (high != 0) {
        i += static_cast<std::size_t>(countr_zero(high));
        break;
      }
    }
#else
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    if (i == n) break;
    const Decoded d = decode_at(s, i);
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

String to_utf8_lossy(detail::Str s) {
  String out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode_at(s, i);
    if (d.length != 0) {
      out.append(s.substr(i, d.length));
      i += d.length;
    } else {
      out.append("\xEF\xBF\xBD");
      i += d.invalid;
    }
  }
  return out;
}

}  // namespace include_doctest::detail
