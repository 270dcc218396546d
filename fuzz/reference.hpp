// include-doctest fuzzing - deliberately simple second implementations that
// the harnesses hold the engine to
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>   // std::fprintf
#include <cstdlib>  // std::abort
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace include_doctest::fuzz {

// Decodes by bit patterns, then rejects what the encoding forbids; the
// engine's validator works from the table of well-formed byte ranges
// instead, so the two can only agree by both being right.
inline bool reference_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if ((b >> 5) == 0x6) {
      len = 2;
      cp = b & 0x1Fu;
    } else if ((b >> 4) == 0xE) {
      len = 3;
      cp = b & 0x0Fu;
    } else if ((b >> 3) == 0x1E) {
      len = 4;
      cp = b & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 0x2) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len]) return false;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

struct CodePoint {
  std::uint32_t value;
  std::size_t offset;
  std::size_t length;
};

// `s` must be valid UTF-8.
inline std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1   ? b
                       : len == 2 ? (b & 0x1Fu)
                       : len == 3 ? (b & 0x0Fu)
                                  : (b & 0x07u);
    for (std::size_t k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out.push_back({cp, i, len});
    i += len;
  }
  return out;
}

// The Unicode White_Space property, listed rather than computed.
inline bool reference_whitespace(std::uint32_t c) {
  static constexpr std::uint32_t set[] = {
      0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
      0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
      0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const std::uint32_t w : set)
    if (w == c) return true;
  return false;
}

inline std::string_view reference_trim_start(std::string_view s) {
  for (const CodePoint& c : decode(s))
    if (!reference_whitespace(c.value)) return s.substr(c.offset);
  return s.substr(s.size());
}

inline std::string_view reference_trim_end(std::string_view s) {
  const std::vector<CodePoint> cps = decode(s);
  for (auto it = cps.rbegin(); it != cps.rend(); ++it)
    if (!reference_whitespace(it->value)) return s.substr(0, it->offset + it->length);
  return s.substr(0, 0);
}

inline std::size_t reference_indent(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) {
    if (c == ' ') {
      n += 1;
    } else if (c == '\t') {
      n += 4;
    } else {
      break;
    }
  }
  return n;
}

// Splits like the file reader: at line feeds, one carriage return before a
// line feed dropped, no extra line after a final line feed.
inline std::vector<std::string> split_lines(std::string_view s, bool drop_cr) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t lf = s.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(s.substr(start));
      break;
    }
    std::string_view line = s.substr(start, lf - start);
    if (drop_cr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = lf + 1;
  }
  return lines;
}

// The fuzzer's way of failing: a crash, for which libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property violated: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "detail (%zu bytes): ", detail.size());
    std::fwrite(detail.data(), 1, detail.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::abort();
}

}  // namespace include_doctest::fuzz
