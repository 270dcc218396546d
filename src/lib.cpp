// include-doctest - the file's expansion and the path rules

#include <bit>  // std::countr_zero
#include <cstdint>
#include <cstring>  // std::memchr

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2: part of every x86-64 target
#endif

#include "include_doctest/macro.hpp"
#include "lines.hpp"
#include "platform.hpp"
#include "reader.hpp"
#include "utf8.hpp"

namespace include_doctest {
namespace {

// The first line feed in [p, end), or null. Lines are short, and a call to
// memchr per line costs more than the search: sixteen bytes at a time
// inline, then memchr for a line that turns out long.
inline const char* find_line_feed(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  for (int step = 0; step < 4 && end - p >= 16; ++step, p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  return static_cast<const char*>(
      std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
}

// Some editors start a UTF-8 file with a byte-order mark; like rustc, the
// macro reads it as no part of the text. Only the first run of lines a
// reading hands on can start with it.
detail::Str at_file_start(bool& at_start, detail::Str text) noexcept {
  constexpr detail::Str mark = "\xEF\xBB\xBF";
  if (at_start && text.starts_with(mark)) text.remove_prefix(mark.size());
  at_start = false;
  return text;
}

}  // namespace

namespace {

// The raw line [p, p + n) as the marker rules take it: without the
// carriage return of a line that ends in a line feed.
inline detail::Str rule_line(const char* p, std::size_t n, bool ends_in_lf) noexcept {
  if (ends_in_lf && n != 0 && p[n - 1] == '\r') --n;
  return {p, n};
}

#if defined(__SSE2__)
// Bit i set where p[i] is a line feed, for the 64 bytes at p.
inline std::uint64_t line_feeds_in_64(const char* p) noexcept {
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (std::ptrdiff_t i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))}
            << (16 * i);
  }
  return mask;
}
#endif

// Calls `pass.line(p, n, ends_in_lf)` on each raw line of `text`: split at
// line feeds, no line after a final line feed. Stops early when it says
// false. A member rather than a callable, so that the line is inlined.
template <class Pass>
INCLUDE_DOCTEST_PER_LINE bool for_each_raw_line(detail::Str text, Pass& pass) {
  const char* line = text.data();
  const char* const end = line + text.size();
  const char* searched = line;  // [line, searched) has no line feed
#if defined(__SSE2__)
  // The line feeds of 64 bytes at once: a search per line mispredicts its
  // exit on most lines, which vary in length.
  for (; end - searched >= 64; searched += 64) {
    for (std::uint64_t lfs = line_feeds_in_64(searched); lfs != 0; lfs &= lfs - 1) {
      const char* const lf = searched + std::countr_zero(lfs);
      if (!pass.line(line, static_cast<std::size_t>(lf - line), true)) return false;
      line = lf + 1;
    }
  }
#endif
  while (searched != end) {
    const char* lf = find_line_feed(searched, end);
    if (lf == nullptr) break;
    if (!pass.line(line, static_cast<std::size_t>(lf - line), true)) return false;
    line = lf + 1;
    searched = line;
  }
  return line == end || pass.line(line, static_cast<std::size_t>(end - line), false);
}

// The first pass, run on each run of lines while the reader still has it
// in the cache: the minimum indentation and the exact size.
struct FirstPass {
  detail::Classifier classifier;
  detail::OutputSize size;
  bool at_start = true;
  // Every line is counted, even after memory ran out, so that the error
  // is the same whichever line it ran out at.
  bool room = true;

  INCLUDE_DOCTEST_PER_LINE bool line(const char* p, std::size_t n,
                                     bool ends_in_lf) noexcept {
    if (!classifier.in_block()) {
      if (n == 0) {
        size.add_empty();
        return true;
      }
      if (const std::size_t k = detail::plain_indent(p, n); k != detail::not_plain) {
        size.add_shown(k, n - k);
        return true;
      }
    }
    room =
        size.add(detail::layout_of(classifier.classify(rule_line(p, n, ends_in_lf)))) &&
        room;
    return true;
  }

  static bool lines(void* ctx, detail::Str text) noexcept {
    auto& pass = *static_cast<FirstPass*>(ctx);
    text = at_file_start(pass.at_start, text);
    pass.room = true;
    (void)for_each_raw_line(text, pass);
    return pass.room;
  }
};

// The second pass re-derives every line from the file's bytes, as the
// first saw them, rather than keeping a record per line. It never writes
// past the text: a file that grew in between stops it.
struct SecondPass {
  detail::Classifier classifier;
  char* out;
  char* end;
  std::size_t min_indent;
  bool at_start = true;
  bool first_line = true;
  // With no common indentation, consecutive plain and empty lines are
  // written as they stand in the file, line feeds and all, in one copy.
  const char* run = nullptr;
  const char* run_end = nullptr;

  // Writes [p, e) as the next line or run of lines.
  bool put(const char* p, const char* e) noexcept {
    const auto n = static_cast<std::size_t>(e - p);
    if ((first_line ? 0 : 1) + n > static_cast<std::size_t>(end - out)) return false;
    if (!first_line) *out++ = '\n';
    first_line = false;
    std::memcpy(out, p, n);
    out += n;
    return true;
  }

  bool flush() noexcept {
    if (run == nullptr) return true;
    const bool fits = put(run, run_end);
    run = nullptr;
    return fits;
  }

  INCLUDE_DOCTEST_PER_LINE bool line(const char* p, std::size_t n,
                                     bool ends_in_lf) noexcept {
    if (!classifier.in_block()) {
      std::size_t k = 0;
      // A plain line less indented than the minimum can only come from a
      // file that changed since the first pass: the full rules take it.
      if (n == 0 ||
          ((k = detail::plain_indent(p, n)) != detail::not_plain && k >= min_indent)) {
        if (min_indent != 0) return put(p + (n == 0 ? 0 : min_indent), p + n);
        if (run == nullptr) run = p;
        run_end = p + n;
        return true;
      }
    }
    if (!flush()) return false;
    const detail::LineLayout l =
        detail::layout_of(classifier.classify(rule_line(p, n, ends_in_lf)));
    const std::size_t need = (first_line ? 0 : 1) + detail::spaces_for(l, min_indent) +
                             l.prefix.size() + l.body.size();
    if (need > static_cast<std::size_t>(end - out)) return false;
    if (!first_line) *out++ = '\n';
    first_line = false;
    out = detail::write_line(out, l, min_indent);
    return true;
  }

  static bool lines(void* ctx, detail::Str text) noexcept {
    auto& pass = *static_cast<SecondPass*>(ctx);
    text = at_file_start(pass.at_start, text);
    // A run never spans two calls: the reader may move the text.
    return for_each_raw_line(text, pass) && pass.flush();
  }
};

}  // namespace

Result<std::size_t> expand_file_into(detail::Str path, detail::Str shown, Span span,
                                     TextTarget target) {
  // One window serves both readings: a file is held whole only when it is
  // small or reports no size, so memory is the text and a chunk.
  detail::ByteBuffer window;
  FirstPass first;
  const Result<detail::ReadSummary> once = detail::read_lines(
      path, shown, span, window, detail::LinesSink{&first, FirstPass::lines},
      detail::out_of_memory(shown, span));
  if (!once) return once.error();
  const std::size_t bytes = first.size.bytes();
  if (bytes == 0) return bytes;
  char* const out = target.allocate(target.ctx, bytes);
  if (out == nullptr) return detail::out_of_memory(shown, span);

  SecondPass second{{}, out, out + bytes, first.size.min_indent()};
  if (once->kept) {
    (void)SecondPass::lines(&second, window.view());
  } else {
    // Read again rather than kept: fresh memory for a copy of the file
    // cost more than the second read of what the system has cached.
    const Error changed = detail::changed_while_read(shown, span);
    const Result<detail::ReadSummary> twice = detail::read_lines(
        path, shown, span, window, detail::LinesSink{&second, SecondPass::lines}, changed,
        detail::Reading::again);
    if (!twice) return twice.error();
    if (twice->bytes != once->bytes || twice->digest != once->digest) return changed;
  }
  if (second.out != second.end) return detail::changed_while_read(shown, span);
  return bytes;
}

bool is_absolute_path(detail::Str path) noexcept {
  return detail::platform::is_absolute(path.data(), path.size());
}

detail::String join_paths(detail::Str base, detail::Str path) {
  if (is_absolute_path(path)) return detail::String(path);
  detail::String full;
  full.reserve(base.size() + 1 + path.size());
  full += base;
  if (!base.empty()) {
    if (const char separator = detail::platform::join_separator(base.data(), base.size()))
      full += separator;
  }
  full += path;
  return full;
}

bool is_trackable_path(detail::Str path) noexcept {
  return path.find('\0') == detail::Str::npos && detail::is_valid_utf8(path);
}

}  // namespace include_doctest
