// include-doctest - the marker rules, the layout of a line and the exact size
// of the text: what both passes over a file share
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy
#include "include_doctest/detail/str.hpp"

#include "array.hpp"
#include "bits.hpp"
#include "text.hpp"

// The per-line functions run twice for every line of a file: inlined, their
// small results stay in registers instead of passing through the stack.
#if defined(__GNUC__) || defined(__clang__)
#define INCLUDE_DOCTEST_PER_LINE [[gnu::always_inline]] inline
#else
#define INCLUDE_DOCTEST_PER_LINE inline
#endif

namespace include_doctest::detail {

/// A line after marker removal, and whether rustdoc shows it.
struct ClassifiedLine {
  detail::Str text;
  bool visible = true;
  friend bool operator==(ClassifiedLine, ClassifiedLine) = default;
};

inline constexpr detail::Str hide_marker = "//";
inline constexpr detail::Str open_marker = "//{";
inline constexpr detail::Str close_marker = "//}";

// A marker counts only when it does not continue a longer run of slashes:
// "///" is a doc comment and "file:///" a URL, not a hide marker.
[[nodiscard]] constexpr bool ends_with_marker(detail::Str t,
                                              detail::Str marker) noexcept {
  return t.ends_with(marker) &&
         (t.size() == marker.size() || t[t.size() - marker.size() - 1] != '/');
}

/// The marker rules, one line at a time. The only state is whether a hidden
/// block is open, so running it again over the same lines gives the same
/// result: the second pass re-derives each line instead of storing it.
class Classifier {
 public:
  [[nodiscard]] INCLUDE_DOCTEST_PER_LINE constexpr ClassifiedLine classify(
      detail::Str line) noexcept {
    // Most lines end in a character that no marker ends in and that is not
    // whitespace: decided by the last byte alone.
    if (!line.empty()) {
      const auto c = static_cast<unsigned char>(line.back());
      if (c < 0x80 && !is_ascii_whitespace(c) && c != '/' && c != '{' && c != '}')
        return {line, !in_block_};
    }
    const detail::Str t = trim_end(line);
    if (in_block_) {
      if (ends_with_marker(t, close_marker)) {
        in_block_ = false;
        return {t.substr(0, t.size() - close_marker.size()), false};
      }
      return {line, false};
    }
    if (ends_with_marker(t, open_marker)) {
      in_block_ = true;
      const detail::Str r = t.substr(0, t.size() - open_marker.size());
      return {r, !trim_start(r).empty()};
    }
    if (ends_with_marker(t, hide_marker)) {
      return {t.substr(0, t.size() - hide_marker.size()), false};
    }
    return {line, true};
  }
  [[nodiscard]] constexpr bool in_block() const noexcept { return in_block_; }

 private:
  bool in_block_ = false;
};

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

/// The indentation of a line shown as it is written, apart from the common
/// indentation, or `npos` for a line that needs the full rules: outside a
/// hidden block, its last byte printable ASCII that no marker ends in, its
/// indentation spaces only, its text starting with printable ASCII other
/// than '#'. Most source lines are like this, and both passes take them
/// without a layout. [p, p + n) is the raw line, carriage return included.
inline constexpr std::size_t not_plain = static_cast<std::size_t>(-1);

/// Whether the last byte of the raw line [p, p + n), n > 0, lets it be
/// shown as written: printable ASCII that no marker ends in.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool plain_end(const char* p,
                                                      std::size_t n) noexcept {
  const auto last = static_cast<unsigned char>(p[n - 1]);
  if (last - 0x21u >= 0x5Eu || last == '/') return false;
  // A brace ends a block marker only after a slash.
  return !((last == '{' || last == '}') && n >= 2 && p[n - 2] == '/');
}

[[nodiscard]] INCLUDE_DOCTEST_PER_LINE std::size_t plain_indent(const char* p,
                                                                std::size_t n) noexcept {
  if (n == 0 || !plain_end(p, n)) return not_plain;
  // Stops before the last byte, which is not a space.
  const std::size_t k = leading_spaces(p, n);
  const auto first = static_cast<unsigned char>(p[k]);
  return first - 0x21u < 0x5Eu && first != '#' ? k : not_plain;
}

/// As plain_indent, for a line indented with tabs among the spaces: the
/// indentation's width and bytes, or bytes == not_plain. Such lines are
/// common enough to skip the full rules too, though their indentation is
/// rewritten.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE Blanks plain_blanks(const char* p,
                                                           std::size_t n) noexcept {
  if (n == 0 || !plain_end(p, n)) return {0, not_plain};
  // Stops before the last byte, which is not blank.
  const Blanks b = leading_blanks(Str(p, n));
  const auto first = static_cast<unsigned char>(p[b.bytes]);
  return first - 0x21u < 0x5Eu && first != '#' ? b : Blanks{0, not_plain};
}

/// Whether the raw line [p, p + n), inside a hidden block, cannot close it
/// and is hidden as it stands: empty, or ending as a plain line does, which
/// no close marker and no trailing whitespace can.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool stays_in_block(const char* p,
                                                           std::size_t n) noexcept {
  return n == 0 || plain_end(p, n);
}

/// Whether the raw line [p, p + n), outside a hidden block, ends in a hide
/// marker with nothing after it: hidden, its text [p, p + n - 2). The
/// commonest hidden line; the full rules agree, and take the others.
[[nodiscard]] INCLUDE_DOCTEST_PER_LINE bool ends_in_hide_marker(const char* p,
                                                                std::size_t n) noexcept {
  return n >= 2 && p[n - 1] == '/' && p[n - 2] == '/' && (n == 2 || p[n - 3] != '/');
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

/// How a line is written: `spaces_for` spaces (visible lines only), then
/// `prefix`, then `body`.
struct LineLayout {
  detail::Str prefix;     // "# " when hidden, "#" when escaped, else ""
  detail::Str body;       // hidden: the text; visible: from its first non-blank
  std::size_t width = 0;  // visible: the indentation, in columns
  bool visible = true;
  bool blank = false;  // visible and nothing but whitespace
};

[[nodiscard]] INCLUDE_DOCTEST_PER_LINE LineLayout
layout_of(ClassifiedLine line) noexcept {
  LineLayout l;
  l.visible = line.visible;
  if (!line.visible) {
    l.prefix = hidden_prefix;
    l.body = line.text;
    return l;
  }
  const Blanks b = leading_blanks(line.text);
  l.width = b.width;
  l.body = trim_start(line.text.substr(b.bytes));
  l.blank = l.body.empty();
  if (l.body.starts_with('#') && needs_hash_escape(trim_end(l.body))) l.prefix = "#";
  return l;
}

/// The spaces a line starts with once the minimum indentation is known.
[[nodiscard]] constexpr std::size_t spaces_for(const LineLayout& l,
                                               std::size_t min_indent) noexcept {
  return l.visible && l.width > min_indent ? l.width - min_indent : 0;
}

/// Writes the line at `out`, which has room for it; returns the end.
INCLUDE_DOCTEST_PER_LINE char* write_line(char* out, const LineLayout& l,
                                          std::size_t min_indent) noexcept {
  const std::size_t spaces = spaces_for(l, min_indent);
  std::memset(out, ' ', spaces);
  out += spaces;
  if (!l.prefix.empty()) {
    std::memcpy(out, l.prefix.data(), l.prefix.size());
    out += l.prefix.size();
  }
  if (!l.body.empty()) {
    std::memcpy(out, l.body.data(), l.body.size());
    out += l.body.size();
  }
  return out;
}

/// The minimum indentation of the visible non-blank lines and the exact
/// size of the text, from the layouts of all lines in order, before the
/// minimum is known. Only blank lines less indented than the minimum need
/// settling afterwards; they have few distinct widths, kept counted.
class OutputSize {
 public:
  /// False if memory ran out for the list of blank widths.
  [[nodiscard]] bool add(const LineLayout& l) noexcept {
    ++lines_;
    fixed_ += l.prefix.size() + l.body.size();
    if (!l.visible) return true;
    if (!l.blank) {
      indents_ += l.width;
      ++indented_;
      if (l.width < min_indent_) min_indent_ = l.width;
      return true;
    }
    if (l.width == 0) return true;
    // Sorted by width: most files have a handful, a hostile one a few
    // thousand at most (distinct widths need ever longer lines).
    std::size_t lo = 0;
    std::size_t hi = blank_widths_.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (blank_widths_[mid].width < l.width) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < blank_widths_.size() && blank_widths_[lo].width == l.width) {
      ++blank_widths_[lo].count;
      return true;
    }
    return blank_widths_.insert(lo, WidthCount{l.width, 1});
  }

  /// A visible non-blank line indented `width` columns with `body` bytes
  /// after its indentation and no prefix: what add() does for it, without
  /// its layout.
  INCLUDE_DOCTEST_PER_LINE void add_shown(std::size_t width, std::size_t body) noexcept {
    ++lines_;
    fixed_ += body;
    indents_ += width;
    ++indented_;
    if (width < min_indent_) min_indent_ = width;
  }

  /// A hidden line with `body` bytes of text: what add() does for it.
  INCLUDE_DOCTEST_PER_LINE void add_hidden(std::size_t body) noexcept {
    ++lines_;
    fixed_ += hidden_prefix.size() + body;
  }

  /// An empty line outside a hidden block.
  INCLUDE_DOCTEST_PER_LINE void add_empty() noexcept { ++lines_; }

  /// The minimum indentation of the visible non-blank lines, 0 if none.
  [[nodiscard]] std::size_t min_indent() const noexcept {
    return indented_ == 0 ? 0 : min_indent_;
  }

  /// The size of the text: every line, joined by line feeds.
  [[nodiscard]] std::size_t bytes() const noexcept {
    const std::size_t m = min_indent();
    std::size_t total =
        fixed_ + indents_ - m * indented_ + (lines_ == 0 ? 0 : lines_ - 1);
    for (const WidthCount& wc : blank_widths_)
      if (wc.width > m) total += (wc.width - m) * wc.count;
    return total;
  }

 private:
  struct WidthCount {
    std::size_t width;
    std::size_t count;
  };
  std::size_t lines_ = 0;
  std::size_t fixed_ = 0;     // bytes that do not depend on the minimum
  std::size_t indents_ = 0;   // indentation of the visible non-blank lines
  std::size_t indented_ = 0;  // and their number
  std::size_t min_indent_ = static_cast<std::size_t>(-1);
  Array<WidthCount> blank_widths_;
};

}  // namespace include_doctest::detail
