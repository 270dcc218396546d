// include-doctest - the file's expansion and the path rules

#include <bit>      // std::countr_zero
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

// Calls `f` on each line of `text`: split at line feeds, one carriage
// return before a line feed dropped, no line after a final line feed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* lf = find_line_feed(p, end);
    if (lf == nullptr) {
      f(std::string_view(p, static_cast<std::size_t>(end - p)));
      return;
    }
    std::size_t n = static_cast<std::size_t>(lf - p);
    if (n != 0 && p[n - 1] == '\r') --n;
    f(std::string_view(p, n));
    p = lf + 1;
  }
}

// Some editors start a UTF-8 file with a byte-order mark; like rustc, the
// macro reads it as no part of the text. Only the first run of lines a
// reading hands on can start with it.
std::string_view at_file_start(bool& at_start, std::string_view text) noexcept {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  if (at_start && text.starts_with(mark)) text.remove_prefix(mark.size());
  at_start = false;
  return text;
}

}  // namespace

namespace {

// The first pass, run on each run of lines while the reader still has it
// in the cache: the minimum indentation and the exact size.
struct FirstPass {
  detail::Classifier classifier;
  detail::OutputSize size;
  bool at_start = true;

  static bool lines(void* ctx, std::string_view text) noexcept {
    auto& pass = *static_cast<FirstPass*>(ctx);
    text = at_file_start(pass.at_start, text);
    bool room = true;
    for_each_line(text, [&](std::string_view line) {
      room = pass.size.add(detail::layout_of(pass.classifier.classify(line))) && room;
    });
    return room;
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

  static bool lines(void* ctx, std::string_view text) noexcept {
    auto& pass = *static_cast<SecondPass*>(ctx);
    text = at_file_start(pass.at_start, text);
    bool fits = true;
    for_each_line(text, [&](std::string_view line) {
      if (!fits) return;
      const detail::LineLayout l = detail::layout_of(pass.classifier.classify(line));
      const std::size_t need = (pass.first_line ? 0 : 1) +
                               detail::spaces_for(l, pass.min_indent) + l.prefix.size() +
                               l.body.size();
      if (need > static_cast<std::size_t>(pass.end - pass.out)) {
        fits = false;
        return;
      }
      if (!pass.first_line) *pass.out++ = '\n';
      pass.first_line = false;
      pass.out = detail::write_line(pass.out, l, pass.min_indent);
    });
    return fits;
  }
};

}  // namespace

Result<std::size_t> expand_file_into(std::string_view path, std::string_view shown,
                                     Span span, TextTarget target) {
  // One window serves both readings: the file is never held whole unless it
  // reports no size, so memory is the text and a chunk.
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

bool is_absolute_path(std::string_view path) noexcept {
  return detail::platform::is_absolute(path.data(), path.size());
}

detail::String join_paths(std::string_view base, std::string_view path) {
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

bool is_trackable_path(std::string_view path) noexcept {
  return path.find('\0') == std::string_view::npos && detail::is_valid_utf8(path);
}

}  // namespace include_doctest
