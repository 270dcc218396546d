// include-doctest - UTF-8 validation and lossy decoding

#include "utf8.hpp"

#include <cstring>  // std::memcpy

namespace include_doctest::detail {

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    // Most source text is ASCII: skip it eight bytes at a time.
    if (s.size() - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const Decoded d = decode_at(s, i);
    if (d.length == 0) return false;
    i += d.length;
  }
  return true;
}

String to_utf8_lossy(std::string_view s) {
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
