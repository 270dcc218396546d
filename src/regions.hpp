// include-doctest - region lines: `// region: NAME`, `// endregion` and
// `// endregion: NAME`, which let a doctest show one part of a file while it
// compiles all of it
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcmp
#include "include_doctest/detail/str.hpp"

#include "bits.hpp"  // INCLUDE_DOCTEST_PER_LINE
#include "whitespace.hpp"

namespace include_doctest::detail {

enum class RegionKind : std::uint8_t { none, open, close };

/// A line read by the region rules: an opening, a closing (with or without
/// a name) or neither.
struct RegionLine {
  RegionKind kind = RegionKind::none;
  Str name;  // empty for a bare `// endregion`
};

[[nodiscard]] constexpr bool is_region_name(Str s) noexcept {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

/// `line` (without its carriage return) as a region line: its text, less
/// leading and trailing ASCII whitespace, exactly `// region: NAME`,
/// `// endregion` or `// endregion: NAME`. Anything else, however close,
/// is ordinary text. Out of line: only a line that starts like one gets
/// here.
[[nodiscard]] RegionLine region_line(Str line) noexcept;

/// Whether the raw line [p, p + n), whose text starts at byte `k` < n, is a
/// region line: most lines fail on the first byte, most comments by the
/// twelfth.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool is_region_line_at(const char* p,
                                                              std::size_t n,
                                                              std::size_t k) noexcept {
  if (p[k] != '/' || n - k < 12 || p[k + 1] != '/' || p[k + 2] != ' ') return false;
  // At least the nine bytes of "endregion" follow "// ".
  const char* const t = p + k + 3;
  if (std::memcmp(t, "region: ", 8) != 0 && std::memcmp(t, "endregion", 9) != 0)
    return false;
  return region_line(Str(p, n)).kind != RegionKind::none;
}

/// Whether `line` (without its carriage return) is a region line, for the
/// lines the full rules take: a region line ends in a name's character or
/// in whitespace, most of those lines in a marker, a bracket or a quote.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool is_region_line(Str line) noexcept {
  if (line.empty()) return false;
  const auto last = static_cast<unsigned char>(line[line.size() - 1]);
  if (!is_ascii_whitespace(last) &&
      !is_region_name(Str(line.data() + line.size() - 1, 1)))
    return false;
  std::size_t k = 0;
  while (k < line.size() && is_ascii_whitespace(static_cast<unsigned char>(line[k]))) ++k;
  return k < line.size() && is_region_line_at(line.data(), line.size(), k);
}

/// The named region's lines, numbered from 0: those strictly between its
/// opening and its closing line.
struct RegionRange {
  std::uint64_t open = 0;
  std::uint64_t close = 0;
  [[nodiscard]] bool inside(std::uint64_t line) const noexcept {
    return line > open && line < close;
  }
};

}  // namespace include_doctest::detail
