// include-doctest - the two passes over a file's lines: what the expansion
// keeps of each between the reader's calls
//
// Each pass is compiled on its own (src/first_pass.cpp,
// src/second_pass.cpp), so that the engine's slowest file stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memchr
#include "include_doctest/detail/str.hpp"

#include "layout.hpp"
#include "rule_lines.hpp"

namespace include_doctest::detail {

/// The first pass, run on each run of lines while the reader still has it
/// in the cache: the minimum indentation, the exact size, and the lines
/// the second pass must take by the rules.
struct FirstPass {
  FirstPass() noexcept = default;
  /// A count of the size alone, with the minimum known (see
  /// OutputSize::exact).
  explicit FirstPass(std::size_t known_min) noexcept : size(known_min) {}

  Classifier classifier;
  OutputSize size;
  bool at_start = true;
  // Every line is counted, even after memory ran out, so that the error
  // is the same whichever line it ran out at.
  bool room = true;
  const char* text = nullptr;  // the run of lines being read
  std::uint64_t offset = 0;    // and its offset in the text
  RuleLines rule_lines;
  // With a region named: its lines, and every line by the rules, counted
  // (the record stays empty).
  const RegionRange* region = nullptr;
  std::uint64_t line = 0;

  /// A LinesSink function; `ctx` is the FirstPass. False if memory ran out.
  static bool lines(void* ctx, Str text) noexcept;
};

/// The second pass takes every line of the text again, as the first saw
/// it, rather than keeping a record per line. It never writes past the end
/// it is given, and reports a text that would not fit.
struct SecondPass {
  SecondPass(char* text, std::size_t bytes, std::size_t cut,
             const RuleLines& record) noexcept
      : out(text),
        end(text + bytes),
        min_indent(cut),
        rule_lines(record),
        next_rule_line(record) {}

  Classifier classifier;
  char* out;
  char* end;
  std::size_t min_indent;
  bool at_start = true;
  bool first_line = true;
  // With no common indentation, consecutive shown and empty lines are
  // written as they stand in the file, line feeds and all, in one copy.
  const char* run = nullptr;
  const char* run_end = nullptr;
  std::uint64_t offset = 0;  // of the run of lines being read
  // The first pass's record, which only a text with no common indentation
  // uses.
  const RuleLines& rule_lines;
  RuleLines::Cursor next_rule_line;
  // As in the first pass.
  const RegionRange* region = nullptr;
  std::uint64_t line = 0;

  /// A LinesSink function; `ctx` is the SecondPass. False if the text
  /// would not fit.
  static bool lines(void* ctx, Str text) noexcept;
};

// Some editors start a UTF-8 file with a byte-order mark; like rustc, the
// macro reads it as no part of the text. Only the first run of lines a
// reading hands on can start with it.
inline Str at_file_start(bool& at_start, Str text) noexcept {
  constexpr Str byte_order_mark = "\xEF\xBB\xBF";
  if (at_start && text.starts_with(byte_order_mark))
    text.remove_prefix(byte_order_mark.size());
  at_start = false;
  return text;
}

// Calls `step(ctx, p, n, ends_in_lf)` on each raw line of `text`, as
// for_each_raw_line does, until it says false: the plain loop of a named
// region, which keeps the passes' own loops free of any test for it.
inline bool for_each_line_plainly(Str text, void* ctx,
                                  bool (*step)(void*, const char*, std::size_t,
                                               bool) noexcept) noexcept {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) return step(ctx, p, static_cast<std::size_t>(end - p), false);
    if (!step(ctx, p, static_cast<std::size_t>(lf - p), true)) return false;
    p = lf + 1;
  }
  return true;
}

// The raw line [p, p + n) as the marker rules take it: without the
// carriage return of a line that ends in a line feed.
inline Str rule_line(const char* p, std::size_t n, bool ends_in_lf) noexcept {
  if (ends_in_lf && n != 0 && p[n - 1] == '\r') --n;
  return {p, n};
}

}  // namespace include_doctest::detail
