// include-doctest - the marker rules: which lines are hidden, and what of
// each is left once its marker is gone
#pragma once

#include "include_doctest/detail/str.hpp"

#include "bits.hpp"  // INCLUDE_DOCTEST_PER_LINE
#include "whitespace.hpp"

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

}  // namespace include_doctest::detail
