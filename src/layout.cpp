// include-doctest - the layout of a line by the full rules, and what
// writes and counts it: out of line, since the passes take most lines by
// their kinds alone

#include <cstddef>
#include <cstring>  // std::memcpy, std::memset

#include "layout.hpp"

namespace include_doctest::detail {

// Settles how a line that needs the full rules is laid out, then counts or writes it.
// layout_by_rules feeds layout_of; written_size and write_line take the same cut and escape from
// the result, so their byte counts agree. OutputSize::add runs before the minimum indentation is
// known, so it records what the cut will depend on.
LineLayout layout_of(ClassifiedLine line) noexcept {
  LineLayout l;
  l.text = line.text;
  l.visible = line.visible;
  if (!line.visible) return l;
  l.indent = leading_blanks(line.text);
  const Str body = trim_start(line.text.substr(l.indent.bytes));
  l.blank = body.empty();
  // Trailing whitespace is dropped for the test only. For "  # x" the sizes 5 and 3 put the escape
  // at 2, which gives "  ## x".
  if (body.starts_with('#') && needs_hash_escape(trim_end(body)))
    l.escape_at = line.text.size() - body.size();
  return l;
}

LineLayout layout_by_rules(Classifier& c, Str line, bool shown) noexcept {
  if (is_region_line(line)) {
    LineLayout l;
    l.text = line;
    l.visible = false;
    return l;
  }
  // Classified even when not shown, so that a block opened outside the region is still known
  // inside it.
  ClassifiedLine cl = c.classify(line);
  cl.visible = cl.visible && shown;
  return layout_of(cl);
}

std::size_t written_size(const LineLayout& l, std::size_t min_indent) noexcept {
  if (!l.visible) return hidden_prefix.size() + l.text.size();
  const Cut cut = cut_of(l.text, min_indent);
  return cut.spaces + l.text.size() - cut.bytes + (l.escape_at == no_escape ? 0 : 1);
}

char* write_line(char* out, const LineLayout& l, std::size_t min_indent) noexcept {
  if (!l.visible) {
    std::memcpy(out, hidden_prefix.data(), hidden_prefix.size());
    out += hidden_prefix.size();
    if (!l.text.empty()) std::memcpy(out, l.text.data(), l.text.size());
    return out + l.text.size();
  }
  const Cut cut = cut_of(l.text, min_indent);
  std::memset(out, ' ', cut.spaces);
  out += cut.spaces;
  const std::size_t split = l.escape_at == no_escape ? l.text.size() : l.escape_at;
  // The cut takes only leading spaces and tabs and an escape comes after them, so split is never
  // below cut.bytes. They are equal when nothing precedes the split.
  if (split > cut.bytes) std::memcpy(out, l.text.data() + cut.bytes, split - cut.bytes);
  out += split - cut.bytes;
  if (split == l.text.size()) return out;
  *out++ = '#';
  std::memcpy(out, l.text.data() + split, l.text.size() - split);
  return out + (l.text.size() - split);
}

bool OutputSize::add(const LineLayout& l) noexcept {
  ++lines_;
  if (!l.visible) {
    fixed_ += hidden_prefix.size() + l.text.size();
    return true;
  }
  fixed_ += l.text.size() + (l.escape_at == no_escape ? 0 : 1);
  if (!l.blank) {
    // Lowers the minimum first: add_tabs looks only as far as the minimum so far.
    add_indent(l.indent.width);
    if (l.indent.width != l.indent.bytes) add_tabs(l.text.data(), l.indent.bytes);
    return true;
  }
  if (l.indent.width == 0) return true;
  if (l.indent.width != l.indent.bytes) add_tabs(l.text.data(), l.indent.bytes);
  // Sorted by width: most files have a handful, a hostile one a few
  // thousand at most (distinct widths need ever longer lines).
  std::size_t lo = 0;
  // Finds the first entry not narrower than this one: with widths 4 and 8 held, 6 ends at index 1,
  // where inserting keeps the order.
  std::size_t hi = blank_widths_.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (blank_widths_[mid].width < l.indent.width) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < blank_widths_.size() && blank_widths_[lo].width == l.indent.width) {
    ++blank_widths_[lo].count;
    return true;
  }
  return blank_widths_.insert(lo, WidthCount{l.indent.width, 1});
}

}  // namespace include_doctest::detail
