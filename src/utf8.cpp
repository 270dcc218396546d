// include-doctest - strict UTF-8 validation and lossy decoding

#include "include_doctest/utf8.hpp"

#include <cstdint>
#include <cstring>  // std::memcpy

namespace include_doctest {
namespace {

struct Sequence {
  std::size_t valid;    // length of the well-formed sequence at i, or 0
  std::size_t invalid;  // length of the maximal ill-formed prefix, when valid == 0
};

// Classifies the sequence that starts at s[i] (not ASCII) by the table of
// well-formed byte sequences in the Unicode standard (table 3-7).
Sequence sequence_at(std::string_view s, std::size_t i) noexcept {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned lead = byte(i);
  std::size_t length = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {0, k};
    const unsigned b = byte(i + k);
    const unsigned min = k == 1 ? lo : 0x80;
    const unsigned max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return {0, k};
  }
  return {length, 0};
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  while (p != end) {
    // Most source text is ASCII: skip it eight bytes at a time.
    if (end - p >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const unsigned lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    const auto left = end - p;
    const auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    if (lead < 0xC2) return false;
    if (lead < 0xE0) {
      if (left < 2 || !cont(p[1])) return false;
      p += 2;
    } else if (lead < 0xF0) {
      if (left < 3 || !cont(p[2])) return false;
      const unsigned b1 = p[1];
      const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
      if (b1 < lo || b1 > hi) return false;
      p += 3;
    } else if (lead < 0xF5) {
      if (left < 4 || !cont(p[2]) || !cont(p[3])) return false;
      const unsigned b1 = p[1];
      const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
      if (b1 < lo || b1 > hi) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string to_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out += s[i++];
      continue;
    }
    const Sequence seq = sequence_at(s, i);
    if (seq.valid != 0) {
      out.append(s.substr(i, seq.valid));
      i += seq.valid;
    } else {
      out += "\xEF\xBF\xBD";
      i += seq.invalid;
    }
  }
  return out;
}

}  // namespace include_doctest
