// include-doctest - the second pass over a file's lines: the text written

#include <cstdint>
#include <cstring>  // std::memcpy, std::memset

#include "lines.hpp"
#include "passes.hpp"
#include "scan.hpp"

namespace include_doctest::detail {
namespace {

// The per-line step, a member so that for_each_raw_line can inline it.
struct SecondLines {
  SecondPass& pass;

  // Writes [p, e) as the next line or run of lines.
  bool put(const char* p, const char* e) noexcept {
    const auto n = static_cast<std::size_t>(e - p);
    if ((pass.first_line ? 0 : 1) + n > static_cast<std::size_t>(pass.end - pass.out))
      return false;
    if (!pass.first_line) *pass.out++ = '\n';
    pass.first_line = false;
    std::memcpy(pass.out, p, n);
    pass.out += n;
    return true;
  }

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
    std::memcpy(pass.out, p, n);
    pass.out += n;
    return true;
  }

  bool flush() noexcept {
    if (pass.run == nullptr) return true;
    const bool fits = put(pass.run, pass.run_end);
    pass.run = nullptr;
    return fits;
  }

  // Not forced inline: for_each_raw_line and the marked lines share one
  // copy, and with no common indentation most lines never reach it.
  bool line(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    if (!pass.classifier.in_block()) {
      std::size_t k = 0;
      // A plain line less indented than the minimum can only come from a
      // file that changed since the first pass: the full rules take it.
      if (n == 0 || ((k = plain_indent(p, n)) != not_plain && k >= pass.min_indent)) {
        if (pass.min_indent != 0) return put(p + (n == 0 ? 0 : pass.min_indent), p + n);
        if (pass.run == nullptr) pass.run = p;
        pass.run_end = p + n;
        return true;
      }
      if (const Blanks b = plain_blanks(p, n);
          b.bytes != not_plain && b.width >= pass.min_indent) {
        return flush() && put(b.width - pass.min_indent, {}, p + b.bytes, p + n);
      }
      if (ends_in_hide_marker(p, n))
        return flush() && put(0, hidden_prefix, p, p + n - 2);
    } else if (stays_in_block(p, n)) {
      return flush() && put(0, hidden_prefix, p, p + n);
    }
    return by_rules(p, n, ends_in_lf);
  }

  // The full rules, for the few lines the shortcuts above do not take: a
  // function of its own, which at -O0 keeps the step small to compile.
  bool by_rules(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    if (!flush()) return false;
    const LineLayout l = layout_of(pass.classifier.classify(rule_line(p, n, ends_in_lf)));
    const std::size_t need = (pass.first_line ? 0 : 1) + spaces_for(l, pass.min_indent) +
                             l.prefix.size() + l.body.size();
    if (need > static_cast<std::size_t>(pass.end - pass.out)) return false;
    if (!pass.first_line) *pass.out++ = '\n';
    pass.first_line = false;
    pass.out = write_line(pass.out, l, pass.min_indent);
    return true;
  }

  bool line_cold(const char* p, std::size_t n, bool ends_in_lf) noexcept {
    return line(p, n, ends_in_lf);
  }

  // [p, s): whole lines shown as they stand, which the first pass did not
  // mark.
  void verbatim(const char* p, const char* s) noexcept {
    if (p == s) return;
    if (pass.run == nullptr) pass.run = p;
    pass.run_end = s[-1] == '\n' ? s - 1 : s;
  }

  // The lines of [text, until), `base` the offset of `text`: the marked ones
  // by the rules, the runs between copied. False if the text would not fit
  // or the file changed.
  bool marked(const char* text, const char* until, std::uint64_t base) noexcept {
    const Marks& m = *pass.marks;
    const char* p = text;
    const auto size = static_cast<std::uint64_t>(until - text);
    while (pass.mark - base < size) {
      const char* const s = text + (pass.mark - base);
      // A marked line inside one already written: the lines moved.
      if (s < p) return false;
      verbatim(p, s);
      const char* const lf = find_line_feed(s, until);
      if (!line(s, static_cast<std::size_t>((lf == nullptr ? until : lf) - s),
                lf != nullptr))
        return false;
      p = lf == nullptr ? until : lf + 1;
      pass.mark =
          ++pass.next_gap < m.count() ? pass.mark + m.gap(pass.next_gap) : Marks::none;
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
  // With a record, the lines it covers, then every line; without, every
  // line.
  Str rest = text;
  if (pass.marks != nullptr && pass.min_indent == 0) {
    const std::uint64_t until = pass.marks->until;
    const std::size_t covered =
        until <= base ? 0
                      : static_cast<std::size_t>(
                            until - base < text.size() ? until - base : text.size());
    if (!step.marked(text.data(), text.data() + covered, base)) return false;
    rest = text.substr(covered);
  }
  // A run never spans two calls: the reader may move the text.
  return for_each_raw_line(rest, step) && step.flush();
}

}  // namespace include_doctest::detail
