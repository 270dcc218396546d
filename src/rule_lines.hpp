// include-doctest - the record of the lines only the full rules can write,
// which the first pass keeps for the second
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>  // std::memcpy

#include "include_doctest/detail/buffer.hpp"

namespace include_doctest::detail {

/// The starts of the lines that are neither shown as they stand nor empty,
/// in order, as offsets into the text. With no common indentation every
/// other line is written as it stands, so the second pass copies the runs
/// between these without looking at them again.
///
/// The record is bounded: it stops (at `until()`) at a line further than
/// 4 GiB from the one before, or once it holds more than a line per 64
/// bytes and 1024 more (a sixteenth of the text), or when memory runs out.
/// From there on the second pass takes every line again.
class RuleLines {
 public:
  static constexpr std::uint64_t none = static_cast<std::uint64_t>(-1);

  /// Records the line starting at `at`, past every line recorded before.
  void add(std::uint64_t at) noexcept {
    if (until_ != none) return;
    const std::uint64_t gap = at - last_;
    if (gap > UINT32_MAX || count() > at / 64 + 1024 || !gaps_.reserve_more(4)) {
      until_ = at;
      return;
    }
    const auto g = static_cast<std::uint32_t>(gap);
    std::memcpy(gaps_.end(), &g, 4);
    gaps_.set_size(gaps_.size() + 4);
    last_ = at;
  }

  /// Where the record stopped, or `none`: no line from there on is in it.
  [[nodiscard]] std::uint64_t until() const noexcept { return until_; }
  [[nodiscard]] std::size_t count() const noexcept { return gaps_.size() / 4; }

  /// The recorded lines in order, each once.
  class Cursor {
   public:
    explicit Cursor(const RuleLines& lines) noexcept : lines_(&lines) {
      at_ = lines.count() == 0 ? none : lines.gap(0);
    }
    /// The start of the current line, or `none` past the last.
    [[nodiscard]] std::uint64_t at() const noexcept { return at_; }
    void next() noexcept {
      at_ = ++index_ < lines_->count() ? at_ + lines_->gap(index_) : none;
    }

   private:
    const RuleLines* lines_;
    std::size_t index_ = 0;
    std::uint64_t at_;
  };

 private:
  [[nodiscard]] std::uint32_t gap(std::size_t i) const noexcept {
    std::uint32_t g = 0;
    std::memcpy(&g, gaps_.data() + 4 * i, 4);
    return g;
  }

  // Each line's start less the one before (the first's from 0), as 32-bit
  // words in the machine's order. Bytes rather than an Array: one template
  // fewer to compile for each file that holds a pass.
  ByteBuffer gaps_;
  std::uint64_t last_ = 0;
  std::uint64_t until_ = none;
};

}  // namespace include_doctest::detail
