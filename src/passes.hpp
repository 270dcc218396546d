// include-doctest - the two passes over a file's lines: what the expansion
// keeps of each between the reader's calls
//
// Each pass is compiled on its own (src/first_pass.cpp,
// src/second_pass.cpp), so that the engine's slowest file stays small.
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

#include "lines.hpp"

namespace include_doctest::detail {

/// The first pass, run on each run of lines while the reader still has it
/// in the cache: the minimum indentation and the exact size.
struct FirstPass {
  Classifier classifier;
  OutputSize size;
  bool at_start = true;
  // Every line is counted, even after memory ran out, so that the error
  // is the same whichever line it ran out at.
  bool room = true;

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
