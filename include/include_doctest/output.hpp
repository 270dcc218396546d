// include-doctest - the second pass: the line list and the doctest text
#pragma once

#include <algorithm>  // std::lower_bound
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "include_doctest/detail/memory.hpp"
#include "include_doctest/logic.hpp"
#include "include_doctest/text.hpp"

namespace include_doctest {

/// The classified lines of a file, in order, as views of texts that live
/// elsewhere. A list of chunks that starts with room for 256 lines and
/// doubles each new chunk: entries never move, so growing never copies the
/// list or touches its memory twice. Each entry packs the visibility into
/// the length's top bit, which halves the list of a large file.
class LineList {
 public:
  using value_type = ClassifiedLine<std::string_view>;
  static constexpr std::size_t first_chunk = 256;
  static constexpr std::size_t largest_chunk = std::size_t{1} << 20;

  void push_back(const value_type& line) {
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) grow();
    chunks_.back().push_back(
        Entry{line.text.data(), line.text.size() | (line.visible ? visible_bit : 0)});
    ++size_;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::uint64_t visible_bit = std::uint64_t{1} << 63;
  struct Entry {
    const char* data;
    std::uint64_t size_and_visible;
  };

 public:
  class const_iterator {
   public:
    // Enough for a range-based for, which is all the second pass needs;
    // <iterator> would cost more compile time than the engine's own code.
    const_iterator() = default;
    value_type operator*() const noexcept {
      const Entry& e = (*chunks_)[chunk_][index_];
      return {std::string_view(e.data, e.size_and_visible & ~visible_bit),
              (e.size_and_visible & visible_bit) != 0};
    }
    const_iterator& operator++() noexcept {
      if (++index_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        index_ = 0;
      }
      return *this;
    }
    void operator++(int) noexcept { ++*this; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.chunk_ == b.chunk_ && a.index_ == b.index_;
    }

   private:
    friend class LineList;
    const_iterator(const std::vector<std::vector<Entry>>* chunks, std::size_t chunk)
        : chunks_(chunks), chunk_(chunk) {}
    const std::vector<std::vector<Entry>>* chunks_ = nullptr;
    std::size_t chunk_ = 0;
    std::size_t index_ = 0;
  };

  [[nodiscard]] const_iterator begin() const noexcept { return {&chunks_, 0}; }
  [[nodiscard]] const_iterator end() const noexcept { return {&chunks_, chunks_.size()}; }

 private:
  void grow() {
    const std::size_t n = chunks_.empty() ? first_chunk
                          : chunks_.back().capacity() >= largest_chunk
                              ? largest_chunk
                              : 2 * chunks_.back().capacity();
    chunks_.emplace_back().reserve(n);
    detail::advise_huge_pages(chunks_.back().data(), n * sizeof(Entry));
  }

  std::vector<std::vector<Entry>> chunks_;
  std::size_t size_ = 0;
};

namespace detail {

// rustdoc trims each doctest line and then reads "##..." as an escaped "#",
// "# ..." as a hidden line and a lone "#" as a hidden empty line. A visible
// line that trims to one of these gets rustdoc's own escape, one more "#",
// so that it is shown and compiled as written.
[[nodiscard]] constexpr bool needs_hash_escape(std::string_view trimmed) noexcept {
  return trimmed.starts_with('#') &&
         (trimmed.size() == 1 || trimmed[1] == '#' || trimmed[1] == ' ');
}

// How a visible line is written: spaces for its indentation beyond the
// minimum, perhaps an escaping "#", then its text from the first character
// that is not whitespace (the body; empty for a blank line).
struct Layout {
  Blanks blanks;
  std::string_view body;
  bool escape = false;
};

[[nodiscard]] inline Layout layout_of(std::string_view text) noexcept {
  Layout l;
  l.blanks = leading_blanks(text);
  l.body = trim_start(text.substr(l.blanks.bytes));
  l.escape = l.body.starts_with('#') && needs_hash_escape(trim_end(l.body));
  return l;
}

[[nodiscard]] inline std::size_t spaces_for(const Layout& l,
                                            std::size_t min_indent) noexcept {
  return l.blanks.width > min_indent ? l.blanks.width - min_indent : 0;
}

}  // namespace detail

/// The exact size of the doctest text, added up line by line while the
/// lines are collected, so that the second pass makes a single pass and a
/// single allocation.
class OutputSize {
 public:
  template <class Text>
  void add(const ClassifiedLine<Text>& line) {
    const std::string_view t(line.text.data(), line.text.size());
    if (!line.visible) {
      fixed_ += 3 + t.size();
      return;
    }
    const detail::Layout l = detail::layout_of(t);
    fixed_ += 1 + (l.escape ? 1 : 0) + l.body.size();
    if (!l.body.empty()) {
      indents_ += l.blanks.width;
      ++indented_;
    } else if (l.blanks.width != 0) {
      // A blank line may be less indented than the minimum, so its share
      // is settled once the minimum is known. Such lines are few, and have
      // fewer distinct widths still: a sorted list of counts holds them.
      const auto at = std::lower_bound(
          blank_widths_.begin(), blank_widths_.end(), l.blanks.width,
          [](const WidthCount& wc, std::size_t w) { return wc.width < w; });
      if (at != blank_widths_.end() && at->width == l.blanks.width) {
        ++at->count;
      } else {
        blank_widths_.insert(at, WidthCount{l.blanks.width, 1});
      }
    }
  }

  /// The size of the text for `min_indent`, the minimum indentation of the
  /// visible non-blank lines added, without the final line feed's removal.
  [[nodiscard]] std::size_t bytes(std::size_t min_indent) const noexcept {
    std::size_t total = fixed_ + indents_ - min_indent * indented_;
    for (const auto& [width, count] : blank_widths_)
      if (width > min_indent) total += (width - min_indent) * count;
    return total;
  }

 private:
  std::size_t fixed_ = 0;     // bytes that do not depend on the minimum
  std::size_t indents_ = 0;   // indentation of the visible non-blank lines
  std::size_t indented_ = 0;  // and their number
  struct WidthCount {
    std::size_t width;
    std::size_t count;
  };
  std::vector<WidthCount> blank_widths_;  // sorted by width
};

/// The second pass: the doctest text of classified lines (any range of
/// `ClassifiedLine`), the lines joined by line feeds. Visible lines get their
/// indentation beyond `min_indent`; hidden ones get "# ".
/// `capacity` is the size to allocate; the text grows past it if it must.
template <class Lines>
[[nodiscard]] std::string render(const Lines& lines, std::size_t min_indent,
                                 std::size_t capacity) {
  std::string out;
  out.reserve(capacity);
  detail::advise_huge_pages(out.data(), capacity);
  for (const auto& [text, visible] : lines) {
    const std::string_view t(text.data(), text.size());
    if (visible) {
      const detail::Layout l = detail::layout_of(t);
      out.append(detail::spaces_for(l, min_indent), ' ');
      if (l.escape) out += '#';
      out += l.body;
    } else {
      out += "# ";
      out += t;
    }
    out += '\n';
  }
  // Each line ended in a line feed: the last one is the join's, not a line's.
  if (!out.empty()) out.pop_back();
  return out;
}

/// The second pass over lines whose size was not added up beforehand.
template <class Lines>
[[nodiscard]] std::string render(const Lines& lines, std::size_t min_indent) {
  OutputSize size;
  for (const auto& line : lines) size.add(line);
  return render(lines, min_indent, size.bytes(min_indent));
}

}  // namespace include_doctest
