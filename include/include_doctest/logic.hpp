// include-doctest - line classification: the first of the two passes
#pragma once

#include <bit>  // std::countr_zero, std::endian
#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // std::declval, std::move

#include "include_doctest/error.hpp"
#include "include_doctest/text.hpp"

namespace include_doctest {

/// A line after marker removal, and whether rustdoc shows it.
template <class Text = std::string>
struct ClassifiedLine {
  Text text;
  bool visible = true;

  friend bool operator==(const ClassifiedLine&, const ClassifiedLine&) = default;
};

namespace detail {

struct Blanks {
  std::size_t width = 0;  // columns: a space counts 1, a tab 4
  std::size_t bytes = 0;  // length of the leading run of spaces and tabs
};

[[nodiscard]] inline Blanks leading_blanks(std::string_view line) noexcept {
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time while they are all spaces: indentation is
    // mostly spaces, and a loop per byte mispredicts its exit on every line.
    constexpr std::uint64_t spaces = 0x2020202020202020ULL;
    for (; i + 8 <= line.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, line.data() + i, 8);
      if (const std::uint64_t x = word ^ spaces; x != 0) {
        i += static_cast<std::size_t>(std::countr_zero(x)) / 8;
        break;
      }
    }
  }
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

}  // namespace detail

/// Indentation width of `line`: a space counts 1, a tab 4, and any other
/// character (other whitespace included) ends the leading run.
[[nodiscard]] inline std::size_t indent_of(std::string_view line) noexcept {
  return detail::leading_blanks(line).width;
}

/// A pull-based source of lines: `next()` returns an empty optional at the
/// end, else a `Result` holding a line (without its terminator) or an error.
template <class S>
concept LineSource = requires(S& s) {
  typename decltype(s.next())::value_type::value_type;
  typename decltype(s.next())::value_type::error_type;
};

namespace detail {

inline constexpr std::string_view hide_marker = "//";
inline constexpr std::string_view open_marker = "//{";
inline constexpr std::string_view close_marker = "//}";

// A marker counts only when it does not continue a longer run of slashes:
// "///" is a doc comment and "file:///" a URL, not a hide marker.
[[nodiscard]] constexpr bool ends_with_marker(std::string_view t,
                                              std::string_view marker) noexcept {
  return t.ends_with(marker) &&
         (t.size() == marker.size() || t[t.size() - marker.size() - 1] != '/');
}

// Shortens a line text to its first `n` bytes, whether the text owns its
// bytes (std::string) or views them (std::string_view).
template <class Text>
void cut(Text& text, std::size_t n) {
  if constexpr (requires { text.resize(n); }) {
    text.resize(n);
  } else {
    text = text.substr(0, n);
  }
}

}  // namespace detail

/// Classifies lines one at a time, as they are pulled, and records the two
/// figures the second pass needs: the minimum indentation of the visible
/// non-blank lines and a byte count to size the output with. Error items
/// pass through untouched. The pass never reads ahead of what it yields.
template <LineSource Source>
class Pass1 {
  using SourceItem = typename decltype(std::declval<Source&>().next())::value_type;

 public:
  using Text = typename SourceItem::value_type;
  using ErrorType = typename SourceItem::error_type;
  using Item = Result<ClassifiedLine<Text>, ErrorType>;

  explicit Pass1(Source source) : source_(std::move(source)) {}

  /// The next classified line or error, or empty at the end of the source.
  [[nodiscard]] std::optional<Item> next() {
    std::optional<SourceItem> pulled = source_.next();
    if (!pulled) return std::nullopt;
    if (!*pulled) return Item(std::move(*pulled).error());
    return Item(classify(std::move(**pulled)));
  }

  /// Minimum indentation of the visible non-blank lines seen, 0 if none.
  [[nodiscard]] std::size_t min_indent() const noexcept {
    return min_indent_.value_or(0);
  }

  /// Bytes of every cut line, plus two per hidden line for its "# ".
  [[nodiscard]] std::size_t total_length() const noexcept { return total_length_; }

 private:
  ClassifiedLine<Text> classify(Text line) {
    const std::string_view whole(line.data(), line.size());
    const std::string_view t = trim_end(whole);
    bool visible = true;
    if (in_block_) {
      visible = false;
      if (detail::ends_with_marker(t, detail::close_marker)) {
        detail::cut(line, t.size() - detail::close_marker.size());
        in_block_ = false;
      }
    } else if (detail::ends_with_marker(t, detail::open_marker)) {
      const std::string_view r = t.substr(0, t.size() - detail::open_marker.size());
      visible = !trim_start(r).empty();
      detail::cut(line, r.size());
      in_block_ = true;
    } else if (detail::ends_with_marker(t, detail::hide_marker)) {
      visible = false;
      detail::cut(line, t.size() - detail::hide_marker.size());
    }

    const std::string_view cut_text(line.data(), line.size());
    if (visible) {
      // Blank when nothing but whitespace follows the spaces and tabs.
      const detail::Blanks blanks = detail::leading_blanks(cut_text);
      if (!trim_start(cut_text.substr(blanks.bytes)).empty() &&
          (!min_indent_ || blanks.width < *min_indent_)) {
        min_indent_ = blanks.width;
      }
    }
    total_length_ += cut_text.size() + (visible ? 0 : 2);
    return ClassifiedLine<Text>{std::move(line), visible};
  }

  Source source_;
  std::optional<std::size_t> min_indent_;
  std::size_t total_length_ = 0;
  bool in_block_ = false;
};

}  // namespace include_doctest
