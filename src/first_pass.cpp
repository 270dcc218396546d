// include-doctest - the first pass over a file's lines: the minimum
// indentation and the exact size of the text

#include <cstdint>

#include "layout.hpp"
#include "passes.hpp"
#include "line_split.hpp"

namespace include_doctest::detail {
namespace {

// The per-line step, a member so that for_each_raw_line inlines it.
struct FirstLines {
  FirstPass& pass;

  INCLUDE_DOCTEST_PER_LINE bool line(const char* p, std::size_t n,
                                     bool ends_in_lf) noexcept {
    const LineShape s = kind_of(p, n, pass.classifier.in_block());
    switch (s.kind) {
      case LineKind::empty:
        pass.size.add_empty();
        return true;
      case LineKind::shown:
        pass.size.add_shown(p, n, s.indent);
        return true;
      case LineKind::hidden:
        note(p);
        pass.size.add_hidden(s.text);
        return true;
      case LineKind::by_rules:
        break;
    }
    note(p);
    by_rules(p, n, ends_in_lf);
    return true;
  }

  // The full rules, for the few lines the kinds above do not take: a
  // function of its own, which keeps the step small to compile.
  INCLUDE_DOCTEST_RARE void by_rules(const char* p, std::size_t n, bool ends_in_lf,
                                     bool shown = true) noexcept {
    pass.room = pass.size.add(layout_by_rules(pass.classifier,
                                              rule_line(p, n, ends_in_lf), shown)) &&
                pass.room;
  }

  // With a region named: every line by the rules, hidden outside it.
  static bool in_region(void* ctx, const char* p, std::size_t n,
                        bool ends_in_lf) noexcept {
    auto& pass = *static_cast<FirstPass*>(ctx);
    FirstLines{pass}.by_rules(p, n, ends_in_lf, pass.region->inside(pass.line++));
    return true;
  }

  bool line_cold(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    return line(p, n, ends_in_lf);
  }

  void note(const char* p) noexcept {
    pass.rule_lines.add(pass.offset + static_cast<std::uint64_t>(p - pass.text));
  }
};

}  // namespace

bool FirstPass::lines(void* ctx, Str text) noexcept {
  auto& pass = *static_cast<FirstPass*>(ctx);
  text = at_file_start(pass.at_start, text);
  pass.room = true;
  pass.text = text.data();
  FirstLines step{pass};
  if (pass.region != nullptr) {
    (void)for_each_line_plainly(text, &pass, FirstLines::in_region);
  } else {
    (void)for_each_raw_line(text, step);
  }
  pass.offset += text.size();
  return pass.room;
}

}  // namespace include_doctest::detail
