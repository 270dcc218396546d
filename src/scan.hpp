// include-doctest - splitting a run of text into lines
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memchr

#include "bits.hpp"
#include "include_doctest/detail/str.hpp"
#include "lines.hpp"  // INCLUDE_DOCTEST_PER_LINE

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
/// false. A member rather than a callable, so that the line is inlined, and
/// called from one place only: the engine is built at -O0 by default, where
/// each inlined copy of the step is most of its file's compile time.
template <class Pass>
INCLUDE_DOCTEST_PER_LINE bool for_each_raw_line(Str text, Pass& pass) {
  const char* line = text.data();
  const char* const end = line + text.size();
  const char* block = line;  // where the search for line feeds goes on
#if defined(INCLUDE_DOCTEST_SSE2)
  // The line feeds of 64 bytes at once, those of [block - 64, block) not
  // yet handed on: a search per line mispredicts its exit on most lines,
  // which vary in length.
  std::uint64_t lfs = 0;
#endif
  for (;;) {
    const char* lf = nullptr;
#if defined(INCLUDE_DOCTEST_SSE2)
    while (lfs == 0 && end - block >= 64) {
      lfs = line_feeds_in_64(block);
      block += 64;
    }
    if (lfs != 0) {
      lf = block - 64 + countr_zero(lfs);
      lfs &= lfs - 1;
    } else
#endif
    {
      // The few lines after the last 64 bytes, and the last line.
      lf = find_line_feed(line > block ? line : block, end);
      if (lf == nullptr && line == end) return true;
    }
    const bool ends_in_lf = lf != nullptr;
    if (!ends_in_lf) lf = end;
    if (!pass.line(line, static_cast<std::size_t>(lf - line), ends_in_lf)) return false;
    if (!ends_in_lf) return true;
    line = lf + 1;
  }
}

}  // namespace include_doctest::detail
