// include-doctest - the first pass over a file's lines: the minimum
// indentation and the exact size of the text

#include <cstdint>
#include <cstring>  // std::memcpy

#include "lines.hpp"
#include "passes.hpp"
#include "scan.hpp"

namespace include_doctest::detail {
namespace {

// The per-line step, a member so that for_each_raw_line inlines it.
struct FirstLines {
  FirstPass& pass;

  INCLUDE_DOCTEST_PER_LINE bool line(const char* p, std::size_t n,
                                     bool ends_in_lf) noexcept {
    if (!pass.classifier.in_block()) {
      if (n == 0) {
        pass.size.add_empty();
        return true;
      }
      if (const std::size_t k = plain_indent(p, n); k != not_plain) {
        pass.size.add_shown(k, n - k);
        return true;
      }
      mark(p);
      if (const Blanks b = plain_blanks(p, n); b.bytes != not_plain) {
        pass.size.add_shown(b.width, n - b.bytes);
        return true;
      }
      if (ends_in_hide_marker(p, n)) {
        pass.size.add_hidden(n - 2);
        return true;
      }
    } else {
      mark(p);
      if (stays_in_block(p, n)) {
        pass.size.add_hidden(n);
        return true;
      }
    }
    by_rules(p, n, ends_in_lf);
    return true;
  }

  // The full rules, for the few lines the shortcuts above do not take: a
  // function of its own, which at -O0 keeps the step small to compile.
  void by_rules(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    pass.room =
        pass.size.add(layout_of(pass.classifier.classify(rule_line(p, n, ends_in_lf)))) &&
        pass.room;
  }

  bool line_cold(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    return line(p, n, ends_in_lf);
  }

  // Records the line at p, which is neither plain nor empty, for the second
  // pass. The record stops at a sixteenth of the text (a file of CR LF or
  // tab-indented lines marks every line); the second pass takes every line
  // from there on.
  void mark(const char* p) noexcept {
    Marks& m = pass.marks;
    if (m.until != Marks::none) return;
    const std::uint64_t at = pass.offset + static_cast<std::uint64_t>(p - pass.text);
    const std::uint64_t gap = at - pass.marked;
    if (gap > UINT32_MAX || m.count() > at / 64 + 1024 || !m.gaps.reserve_more(4)) {
      m.until = at;
      return;
    }
    const auto g = static_cast<std::uint32_t>(gap);
    std::memcpy(m.gaps.end(), &g, 4);
    m.gaps.set_size(m.gaps.size() + 4);
    pass.marked = at;
  }
};

}  // namespace

bool FirstPass::lines(void* ctx, Str text) noexcept {
  auto& pass = *static_cast<FirstPass*>(ctx);
  text = at_file_start(pass.at_start, text);
  pass.room = true;
  pass.text = text.data();
  FirstLines step{pass};
  (void)for_each_raw_line(text, step);
  pass.offset += text.size();
  return pass.room;
}

}  // namespace include_doctest::detail
