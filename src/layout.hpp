// include-doctest - the layout of a line: its kind, the cut of the common
// indentation, the escape, and the exact size of the text
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy, std::memset
#include "include_doctest/detail/str.hpp"

#include "array.hpp"
#include "bits.hpp"
#include "markers.hpp"
#include "regions.hpp"
#include "whitespace.hpp"

namespace include_doctest::detail {
/// Indentation columns and bytes of the leading run of spaces and tabs.
struct Blanks {
  std::size_t width = 0;  // a space counts 1, a tab 4
  std::size_t bytes = 0;
};

/// The number of spaces `[p, p + n)` starts with. Sixteen (SSE2) or eight
/// bytes at a time while they are all spaces: indentation is mostly spaces,
/// and a loop per byte mispredicts its exit on every line.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE std::size_t leading_spaces(
    const char* p, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(INCLUDE_DOCTEST_SSE2)
  for (; i + 16 <= n; i += 16) {
    const unsigned other = sse2::equal_bits(sse2::load(p + i), ' ') ^ 0xFFFFu;
    if (other != 0) return i + static_cast<std::size_t>(countr_zero(other));
  }
#endif
  if constexpr (little_endian) {
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      if (const std::uint64_t x = word ^ spaces; x != 0)
        return i + static_cast<std::size_t>(countr_zero(x)) / 8;
    }
  }
  while (i < n && p[i] == ' ') ++i;
  return i;
}

[[nodiscard]] INCLUDE_DOCTEST_PER_LINE Blanks leading_blanks(detail::Str line) noexcept {
  const std::size_t i = leading_spaces(line.data(), line.size());
  Blanks b{i, i};
  for (; b.bytes < line.size(); ++b.bytes) {
    const char c = line[b.bytes];
    if (c == ' ') {
      b.width += 1;
    } else if (c == '\t') {
      b.width += 4;
    } else {
      break;
    }
  }
  return b;
}

/// What removing `columns` columns of indentation takes from a line: its
/// first `bytes` bytes, of which a tab split by the cut leaves `spaces`
/// columns, written as spaces. Only spaces and tabs are taken, so a line
/// with less indentation loses all of it.
struct Cut {
  std::size_t bytes = 0;
  std::size_t spaces = 0;
};

[[nodiscard]] INCLUDE_DOCTEST_PER_LINE Cut cut_of(detail::Str line,
                                                  std::size_t columns) noexcept {
  Cut c;
  std::size_t taken = 0;
  for (; taken < columns && c.bytes < line.size(); ++c.bytes) {
    const char ch = line[c.bytes];
    if (ch == ' ') {
      taken += 1;
    } else if (ch == '\t') {
      taken += 4;
    } else {
      break;
    }
  }
  c.spaces = taken > columns ? taken - columns : 0;
  return c;
}

/// Whether the last byte of the raw line [p, p + n), n > 0, lets it be
/// shown as written: printable ASCII that no marker ends in.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool plain_end(const char* p,
                                                      std::size_t n) noexcept {
  const auto last = static_cast<unsigned char>(p[n - 1]);
  if (last - 0x21u >= 0x5Eu || last == '/') return false;
  // A brace ends a block marker only after a slash.
  return !((last == '{' || last == '}') && n >= 2 && p[n - 2] == '/');
}

/// What a raw line is, as far as its first and last bytes tell: what both
/// passes decide before, and mostly instead of, the full rules.
enum class LineKind : unsigned char {
  empty,     // outside a hidden block, no bytes at all
  shown,     // visible, non-blank, written as it stands less the cut
  hidden,    // hidden as it stands: its first `text` bytes follow "# "
  by_rules,  // anything else: the full rules decide
};

struct LineShape {
  LineKind kind = LineKind::by_rules;
  Blanks indent;         // shown: the indentation
  std::size_t text = 0;  // hidden: the length of its text
};

/// The kind of the raw line [p, p + n), carriage return included. A shown
/// line is outside a hidden block, ends in printable ASCII that no marker
/// ends in, starts, after spaces and tabs, with printable ASCII other than
/// '#', and is no region line. A hidden one is in a block and cannot close
/// it (empty, or ending as a shown line does), or outside one and ends in a
/// hide marker with nothing after it or is a region line. Most source lines
/// are one of these; the rules agree with each.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE LineShape kind_of(const char* p, std::size_t n,
                                                         bool in_block) noexcept {
  LineShape s;
  if (in_block) {
    if (n == 0 || plain_end(p, n)) {
      s.kind = LineKind::hidden;
      s.text = n;
    }
    return s;
  }
  if (n == 0) {
    s.kind = LineKind::empty;
    return s;
  }
  if (plain_end(p, n)) {
    // Stops before the last byte, which is not blank.
    const Blanks b = leading_blanks(Str(p, n));
    const auto first = static_cast<unsigned char>(p[b.bytes]);
    if (first - 0x21u < 0x5Eu && first != '#') {
      // A region line is a directive, never shown.
      if (first == '/' && is_region_line_at(p, n, b.bytes)) {
        s.kind = LineKind::hidden;
        s.text = n;
        return s;
      }
      s.kind = LineKind::shown;
      s.indent = b;
    }
    return s;
  }
  if (n >= 2 && p[n - 1] == '/' && p[n - 2] == '/' && (n == 2 || p[n - 3] != '/')) {
    s.kind = LineKind::hidden;
    s.text = n - 2;
  }
  return s;
}

// rustdoc trims each doctest line and then reads "##..." as an escaped "#",
// "# ..." as a hidden line and a lone "#" as a hidden empty line. A visible
// line that trims to one of these gets rustdoc's own escape, one more "#",
// so that it is shown and compiled as written.
[[nodiscard]] constexpr bool needs_hash_escape(detail::Str trimmed) noexcept {
  return trimmed.starts_with('#') &&
         (trimmed.size() == 1 || trimmed[1] == '#' || trimmed[1] == ' ');
}

/// What a hidden line's text follows.
inline constexpr Str hidden_prefix = "# ";

inline constexpr std::size_t no_escape = static_cast<std::size_t>(-1);

/// How a line is written: hidden, `hidden_prefix` and its text; visible,
/// its text less the cut of the common indentation, with rustdoc's escape
/// inserted at `escape_at`.
struct LineLayout {
  detail::Str text;                   // the line after marker removal
  Blanks indent;                      // visible: its leading spaces and tabs
  std::size_t escape_at = no_escape;  // visible: where a '#' goes, if anywhere
  bool visible = true;
  bool blank = false;  // visible and nothing but whitespace
};

// The full rules and what they write: a function call per line that the
// passes' kinds do not take, few in any file, in src/layout.cpp so that
// each pass compiles none of them.
[[nodiscard]] LineLayout layout_of(ClassifiedLine line) noexcept;

/// The layout of a line (without its carriage return) by the full rules:
/// a region line is hidden as it stands, and with `shown` false (outside
/// the named region) every line is hidden.
[[nodiscard]] LineLayout layout_by_rules(Classifier& c, Str line, bool shown) noexcept;

/// The bytes write_line writes for the line.
[[nodiscard]] std::size_t written_size(const LineLayout& l,
                                       std::size_t min_indent) noexcept;

/// Writes the line at `out`, which has room for it; returns the end.
char* write_line(char* out, const LineLayout& l, std::size_t min_indent) noexcept;

/// The minimum indentation of the visible non-blank lines and the exact
/// size of the text, from all lines in order, before the minimum is known.
/// A line loses the minimum's columns of its indentation (a blank line at
/// most its own), so its size is its text's less the cut, plus three for
/// every tab the cut takes (four columns, one byte). The tabs are counted
/// by the column they start at, for the columns a cut may still reach.
class OutputSize {
 public:
  /// Tabs that start this far right are only noted; a minimum that reaches
  /// one needs the lines again (see exact).
  static constexpr std::size_t tab_columns = 128;

  OutputSize() noexcept = default;
  /// For a second count, once the minimum is known: tabs are then counted
  /// by whether the cut takes them, wherever they stand.
  explicit OutputSize(std::size_t known_min) noexcept : known_min_(known_min) {}

  /// False if memory ran out for the list of blank widths.
  [[nodiscard]] bool add(const LineLayout& l) noexcept;

  /// A shown line of `n` bytes at `p`: what add() does for it, without its
  /// layout.
  INCLUDE_DOCTEST_PER_LINE void add_shown(const char* p, std::size_t n,
                                          Blanks indent) noexcept {
    ++lines_;
    fixed_ += n;
    add_indent(indent.width);
    if (indent.width != indent.bytes) add_tabs(p, indent.bytes);
  }

  /// A hidden line with `text` bytes of text: what add() does for it.
  INCLUDE_DOCTEST_PER_LINE void add_hidden(std::size_t text) noexcept {
    ++lines_;
    fixed_ += hidden_prefix.size() + text;
  }

  /// An empty line outside a hidden block.
  INCLUDE_DOCTEST_PER_LINE void add_empty() noexcept { ++lines_; }

  /// The minimum indentation of the visible non-blank lines, 0 if none.
  [[nodiscard]] std::size_t min_indent() const noexcept {
    return indented_ == 0 ? 0 : min_indent_;
  }

  /// Whether bytes() is the size: false when the minimum reaches a tab
  /// that was only noted, and the lines must be counted again with it.
  [[nodiscard]] bool exact() const noexcept {
    return known_min_ != unknown || min_indent() <= far_tab_;
  }

  /// The size of the text: every line, joined by line feeds.
  [[nodiscard]] std::size_t bytes() const noexcept {
    const std::size_t m = min_indent();
    std::size_t total = fixed_ - m * indented_ + (lines_ == 0 ? 0 : lines_ - 1);
    for (const WidthCount& wc : blank_widths_)
      total -= (wc.width < m ? wc.width : m) * wc.count;
    std::size_t tabs = tabs_cut_;
    if (known_min_ == unknown)
      for (std::size_t c = 0; c < m && c < tab_columns; ++c) tabs += tabs_at_[c];
    return total + 3 * tabs;
  }

 private:
  static constexpr std::size_t unknown = static_cast<std::size_t>(-1);
  struct WidthCount {
    std::size_t width;
    std::size_t count;
  };

  INCLUDE_DOCTEST_PER_LINE void add_indent(std::size_t width) noexcept {
    ++indented_;
    if (width < min_indent_) min_indent_ = width;
  }

  // The tabs among the `bytes` of indentation at p that a cut may take:
  // those left of the minimum so far, which the final one cannot exceed.
  void add_tabs(const char* p, std::size_t bytes) noexcept {
    const std::size_t reach = known_min_ != unknown ? known_min_ : min_indent_;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes && column < reach; ++i) {
      if (p[i] == ' ') {
        column += 1;
        continue;
      }
      if (known_min_ != unknown) {
        ++tabs_cut_;
      } else if (column < tab_columns) {
        ++tabs_at_[column];
      } else if (column < far_tab_) {
        far_tab_ = column;
      }
      column += 4;
    }
  }

  std::size_t lines_ = 0;
  std::size_t fixed_ = 0;     // the lines' text, prefixes and escapes
  std::size_t indented_ = 0;  // visible non-blank lines
  std::size_t min_indent_ = unknown;
  std::size_t known_min_ = unknown;
  std::size_t tabs_cut_ = 0;       // with a known minimum: the tabs it takes
  std::size_t far_tab_ = unknown;  // the leftmost tab at tab_columns or beyond
  std::size_t tabs_at_[tab_columns] = {};
  Array<WidthCount> blank_widths_;
};

}  // namespace include_doctest::detail
