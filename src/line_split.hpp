// include-doctest - splitting a run of text into lines
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memchr

#include "bits.hpp"  // INCLUDE_DOCTEST_PER_LINE, the SSE2 steps
#include "include_doctest/detail/str.hpp"

namespace include_doctest::detail {

// The first line feed in [p, end), or null. Lines are short, and a call to
// memchr per line costs more than the search: sixteen bytes at a time
// inline, then memchr for a line that turns out long.
inline const char* find_line_feed(const char* p, const char* end) noexcept {
#if defined(INCLUDE_DOCTEST_SSE2)
  for (int step = 0; step < 4 && end - p >= 16; ++step, p += 16) {
    const unsigned mask = sse2::equal_bits(sse2::load(p), '\n');
    if (mask != 0) return p + countr_zero(mask);
  }
#endif
  return static_cast<const char*>(
      std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

#if defined(INCLUDE_DOCTEST_SSE2)
// Bit i set where p[i] is a line feed, for the 64 bytes at p.
inline std::uint64_t line_feeds_in_64(const char* p) noexcept {
  std::uint64_t mask = 0;
  for (std::ptrdiff_t i = 0; i < 4; ++i)
    mask |= std::uint64_t{sse2::equal_bits(sse2::load(p + 16 * i), '\n')} << (16 * i);
  return mask;
}
#endif

/// Calls `pass.line(p, n, ends_in_lf)` on each raw line of `text`: split at
/// line feeds, no line after a final line feed. Stops early when it says
/// false. A member rather than a callable, so that the line is inlined.
/// The lines after the last 64 bytes go to `pass.line_cold`, the same step
/// not inlined, which keeps the hot loop simple.
template <class Pass>
INCLUDE_DOCTEST_PER_LINE bool for_each_raw_line(Str text, Pass& pass) {
  const char* line = text.data();
  const char* const end = line + text.size();
  const char* searched = line;  // [line, searched) has no line feed
#if defined(INCLUDE_DOCTEST_SSE2)
  // The line feeds of 64 bytes at once: a search per line mispredicts its
  // exit on most lines, which vary in length.
  for (; end - searched >= 64; searched += 64) {
    for (std::uint64_t lfs = line_feeds_in_64(searched); lfs != 0; lfs &= lfs - 1) {
      const char* const lf = searched + countr_zero(lfs);
      if (!pass.line(line, static_cast<std::size_t>(lf - line), true)) return false;
      line = lf + 1;
    }
  }
#endif
  while (searched != end) {
    const char* lf = find_line_feed(searched, end);
    if (lf == nullptr) break;
    if (!pass.line_cold(line, static_cast<std::size_t>(lf - line), true)) return false;
    line = lf + 1;
    searched = line;
  }
  return line == end || pass.line_cold(line, static_cast<std::size_t>(end - line), false);
}

}  // namespace include_doctest::detail
