// include-doctest - the second pass over a file's lines: the text written

#include <cstdint>
#include <cstring>  // std::memcpy, std::memset

#include "layout.hpp"
#include "passes.hpp"
#include "line_split.hpp"

namespace include_doctest::detail {
namespace {

// The per-line step, a member so that for_each_raw_line can inline it.
struct SecondLines {
  SecondPass& pass;

  // Writes `spaces` spaces, `prefix` and [p, e) as the next line.
  bool put(std::size_t spaces, Str prefix, const char* p, const char* e) noexcept {
    const auto n = static_cast<std::size_t>(e - p);
    if ((pass.first_line ? 0 : 1) + spaces + prefix.size() + n >
        static_cast<std::size_t>(pass.end - pass.out))
      return false;
    if (!pass.first_line) *pass.out++ = '\n';
    pass.first_line = false;
    std::memset(pass.out, ' ', spaces);
    pass.out += spaces;
    if (!prefix.empty()) std::memcpy(pass.out, prefix.data(), prefix.size());
    pass.out += prefix.size();
    if (n != 0) std::memcpy(pass.out, p, n);
    pass.out += n;
    return true;
  }

  // Writes the line [p, p + n) less the cut of the common indentation.
  bool put_cut(const char* p, std::size_t n) noexcept {
    const Cut cut = cut_of(Str(p, n), pass.min_indent);
    return put(cut.spaces, {}, p + cut.bytes, p + n);
  }

  bool flush() noexcept {
    if (pass.run == nullptr) return true;
    const bool fits = put(0, {}, pass.run, pass.run_end);
    pass.run = nullptr;
    return fits;
  }

  // Not forced inline: for_each_raw_line and the recorded lines share one
  // copy, and with no common indentation most lines never reach it.
  bool line(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    const LineShape s = kind_of(p, n, pass.classifier.in_block());
    switch (s.kind) {
      case LineKind::empty:
      case LineKind::shown:
        if (pass.min_indent == 0) {
          if (pass.run == nullptr) pass.run = p;
          pass.run_end = p + n;
          return true;
        }
        // A shown line has at least the common indentation.
        if (s.indent.width == s.indent.bytes)  // spaces only, or empty
          return put(0, {}, p + (n == 0 ? 0 : pass.min_indent), p + n);
        return put_cut(p, n);
      case LineKind::hidden:
        return flush() && put(0, hidden_prefix, p, p + s.text);
      case LineKind::by_rules:
        break;
    }
    return by_rules(p, n, ends_in_lf);
  }

  // The full rules, for the few lines the kinds above do not take: a
  // function of its own, which keeps the step small to compile.
  INCLUDE_DOCTEST_RARE bool by_rules(const char* p, std::size_t n, bool ends_in_lf,
                                     bool shown = true) noexcept {
    if (!flush()) return false;
    const LineLayout l =
        layout_by_rules(pass.classifier, rule_line(p, n, ends_in_lf), shown);
    if ((pass.first_line ? 0 : 1) + written_size(l, pass.min_indent) >
        static_cast<std::size_t>(pass.end - pass.out))
      return false;
    if (!pass.first_line) *pass.out++ = '\n';
    pass.first_line = false;
    pass.out = write_line(pass.out, l, pass.min_indent);
    return true;
  }

  // With a region named: every line by the rules, hidden outside it.
  static bool in_region(void* ctx, const char* p, std::size_t n,
                        bool ends_in_lf) noexcept {
    auto& pass = *static_cast<SecondPass*>(ctx);
    return SecondLines{pass}.by_rules(p, n, ends_in_lf, pass.region->inside(pass.line++));
  }

  bool line_cold(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    return line(p, n, ends_in_lf);
  }

  // [p, s): whole lines shown as they stand, which the first pass did not
  // record.
  void verbatim(const char* p, const char* s) noexcept {
    if (p == s) return;
    if (pass.run == nullptr) pass.run = p;
    pass.run_end = s[-1] == '\n' ? s - 1 : s;
  }

  // The lines of [text, until), `base` the offset of `text`: the recorded
  // ones by the rules, the runs between copied. False if the text would
  // not fit.
  bool recorded(const char* text, const char* until, std::uint64_t base) noexcept {
    RuleLines::Cursor& next = pass.next_rule_line;
    const char* p = text;
    const auto size = static_cast<std::uint64_t>(until - text);
    while (next.at() - base < size) {
      const char* const s = text + (next.at() - base);
      verbatim(p, s);
      const char* const lf = find_line_feed(s, until);
      if (!line(s, static_cast<std::size_t>((lf == nullptr ? until : lf) - s),
                lf != nullptr))
        return false;
      p = lf == nullptr ? until : lf + 1;
      next.next();
    }
    verbatim(p, until);
    return true;
  }
};

}  // namespace

bool SecondPass::lines(void* ctx, Str text) noexcept {
  auto& pass = *static_cast<SecondPass*>(ctx);
  text = at_file_start(pass.at_start, text);
  SecondLines step{pass};
  const std::uint64_t base = pass.offset;
  pass.offset += text.size();
  if (pass.region != nullptr)
    return for_each_line_plainly(text, &pass, SecondLines::in_region);
  // With no common indentation, the lines the record covers, then every
  // line; otherwise every line.
  Str rest = text;
  if (pass.min_indent == 0) {
    const std::uint64_t until = pass.rule_lines.until();
    const std::size_t covered =
        until <= base ? 0
                      : static_cast<std::size_t>(
                            until - base < text.size() ? until - base : text.size());
    if (!step.recorded(text.data(), text.data() + covered, base)) return false;
    rest = text.substr(covered);
  }
  // A run never spans two calls: the reader may move the text.
  return for_each_raw_line(rest, step) && step.flush();
}

}  // namespace include_doctest::detail
