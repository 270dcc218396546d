// include-doctest - the second pass: the line list and the doctest text
#pragma once

#include <cstddef>
#include <cstring>  // std::memcpy, std::memset
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "include_doctest/detail/memory.hpp"
#include "include_doctest/logic.hpp"
#include "include_doctest/text.hpp"

namespace include_doctest {

/// The classified lines of a file, in order. A list of chunks that starts
/// with room for 256 lines and doubles each new chunk: entries never move,
/// so growing never copies the list or touches its memory twice.
template <class T>
class LineList {
 public:
  static constexpr std::size_t first_chunk = 256;
  static constexpr std::size_t largest_chunk = std::size_t{1} << 20;

  void push_back(T value) {
    if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) grow();
    chunks_.back().push_back(std::move(value));
    ++size_;
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    const T& operator*() const noexcept { return (*chunks_)[chunk_][index_]; }
    const T* operator->() const noexcept { return &**this; }
    const_iterator& operator++() noexcept {
      if (++index_ == (*chunks_)[chunk_].size()) {
        ++chunk_;
        index_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) noexcept {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
      return a.chunk_ == b.chunk_ && a.index_ == b.index_;
    }

   private:
    friend class LineList;
    const_iterator(const std::vector<std::vector<T>>* chunks, std::size_t chunk)
        : chunks_(chunks), chunk_(chunk) {}
    const std::vector<std::vector<T>>* chunks_ = nullptr;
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
    detail::advise_huge_pages(chunks_.back().data(), n * sizeof(T));
  }

  std::vector<std::vector<T>> chunks_;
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

}  // namespace detail

/// The second pass: the doctest text of classified lines (any range of
/// `ClassifiedLine`), without the final line feed. Visible lines get one
/// space plus their indentation beyond `min_indent`; hidden ones get "# ".
template <class Lines>
[[nodiscard]] std::string render(const Lines& lines, std::size_t min_indent) {
  // A visible line is written as spaces, perhaps an escaping "#", and its
  // text from the first character that is not whitespace.
  struct Visible {
    std::size_t spaces;
    bool escape;
    std::string_view body;
  };
  const auto layout = [min_indent](std::string_view text) {
    const detail::Blanks blanks = detail::leading_blanks(text);
    const std::string_view body = trim_start(text.substr(blanks.bytes));
    const std::size_t extra = blanks.width > min_indent ? blanks.width - min_indent : 0;
    return Visible{1 + extra,
                   body.starts_with('#') && detail::needs_hash_escape(trim_end(body)), body};
  };
  // The exact size first, so that the text is allocated once.
  std::size_t size = 0;
  for (const auto& [text, visible] : lines) {
    if (visible) {
      const Visible v = layout(std::string_view(text.data(), text.size()));
      size += v.spaces + (v.escape ? 1 : 0) + v.body.size() + 1;
    } else {
      size += 3 + text.size();
    }
  }
  std::string out;
  out.reserve(size);
  detail::advise_huge_pages(out.data(), size);
  out.resize(size);
  char* p = out.data();
  const auto put = [&p](std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p += bytes.size();
  };
  for (const auto& [text, visible] : lines) {
    const std::string_view t(text.data(), text.size());
    if (visible) {
      const Visible v = layout(t);
      std::memset(p, ' ', v.spaces);
      p += v.spaces;
      if (v.escape) *p++ = '#';
      put(v.body);
    } else {
      *p++ = '#';
      *p++ = ' ';
      put(t);
    }
    *p++ = '\n';
  }
  // Every line wrote something before its line feed, so at most one goes.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace include_doctest
