// include-doctest - the two passes over a file's lines: what the expansion
// keeps of each between the reader's calls
//
// Each pass is compiled on its own (src/first_pass.cpp,
// src/second_pass.cpp), so that the engine's slowest file stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/buffer.hpp"
#include "lines.hpp"

namespace include_doctest::detail {

/// The lines that are not plain or empty, as the first pass found them:
/// with no common indentation every other line is shown as it is written,
/// so the second pass copies the runs between these without looking at
/// them again. Offsets count from the start of the text (after a byte-order
/// mark).
struct Marks {
  static constexpr std::uint64_t none = static_cast<std::uint64_t>(-1);
  // Where the record ends: from here on the second pass takes every line.
  std::uint64_t until = none;
  // The start of each marked line, from the one before (the first from 0),
  // as 32-bit words in the machine's order. Bytes rather than an Array: one
  // template fewer to compile for each file that holds a pass.
  ByteBuffer gaps;

  [[nodiscard]] std::size_t count() const noexcept { return gaps.size() / 4; }
  /// The first marked line (its gap is from 0), or `none`.
  [[nodiscard]] std::uint64_t first() const noexcept {
    return count() == 0 ? none : gap(0);
  }
  [[nodiscard]] std::uint32_t gap(std::size_t i) const noexcept {
    std::uint32_t g = 0;
    std::memcpy(&g, gaps.data() + 4 * i, 4);
    return g;
  }
};

/// The first pass, run on each run of lines while the reader still has it
/// in the cache: the minimum indentation and the exact size.
struct FirstPass {
  Classifier classifier;
  OutputSize size;
  bool at_start = true;
  // Every line is counted, even after memory ran out, so that the error
  // is the same whichever line it ran out at.
  bool room = true;
  const char* text = nullptr;  // the run of lines being read
  std::uint64_t offset = 0;    // and its offset
  std::uint64_t marked = 0;    // the last line marked
  Marks marks;

  /// A LinesSink function; `ctx` is the FirstPass. False if memory ran out.
  static bool lines(void* ctx, Str text) noexcept;
};

/// The second pass re-derives every line from the file's bytes, as the
/// first saw them, rather than keeping a record per line. It never writes
/// past the text: a file that grew in between stops it.
struct SecondPass {
  Classifier classifier;
  char* out;
  char* end;
  std::size_t min_indent;
  bool at_start = true;
  bool first_line = true;
  // With no common indentation, consecutive plain and empty lines are
  // written as they stand in the file, line feeds and all, in one copy.
  const char* run = nullptr;
  const char* run_end = nullptr;
  // The first pass's record, which only a text with no common indentation
  // uses.
  const Marks* marks = nullptr;
  std::uint64_t offset = 0;          // of the run of lines being read
  std::size_t next_gap = 0;          // in marks->gaps
  std::uint64_t mark = Marks::none;  // the next marked line

  /// A LinesSink function; `ctx` is the SecondPass. False if the text
  /// would not fit.
  static bool lines(void* ctx, Str text) noexcept;
};

// Some editors start a UTF-8 file with a byte-order mark; like rustc, the
// macro reads it as no part of the text. Only the first run of lines a
// reading hands on can start with it.
inline Str at_file_start(bool& at_start, Str text) noexcept {
  constexpr Str mark = "\xEF\xBB\xBF";
  if (at_start && text.starts_with(mark)) text.remove_prefix(mark.size());
  at_start = false;
  return text;
}

// The raw line [p, p + n) as the marker rules take it: without the
// carriage return of a line that ends in a line feed.
inline Str rule_line(const char* p, std::size_t n, bool ends_in_lf) noexcept {
  if (ends_in_lf && n != 0 && p[n - 1] == '\r') --n;
  return {p, n};
}

}  // namespace include_doctest::detail
