// include-doctest - the file's expansion and the path rules

#include <cassert>
#include <cstring>  // std::memchr

#include "include_doctest/macro.hpp"
#include "lines.hpp"
#include "platform.hpp"
#include "reader.hpp"
#include "utf8.hpp"

namespace include_doctest {
namespace {

// Calls `f` on each line of `text`: split at line feeds, one carriage
// return before a line feed dropped, no line after a final line feed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const auto* lf =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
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

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

Result<std::size_t> expand_file_into(std::string_view path, std::string_view shown,
                                     Span span, TextTarget target) {
  Result<detail::ByteBuffer> file = detail::read_file(path, shown, span);
  if (!file) return std::move(file).error();
  std::string_view text = file->view();
  // Some editors start a UTF-8 file with a byte-order mark; like rustc, the
  // macro reads it as no part of the text.
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());

  // First pass: the minimum indentation and the exact size. The second
  // re-derives every line from the file's bytes rather than keeping a
  // record per line, so memory stays the file and the text.
  detail::OutputSize size;
  detail::Classifier first;
  bool room = true;
  for_each_line(text, [&](std::string_view line) {
    room = size.add(detail::layout_of(first.classify(line))) && room;
  });
  if (!room) return detail::out_of_memory(shown, span);
  const std::size_t bytes = size.bytes();
  if (bytes == 0) return bytes;
  char* const out = target.allocate(target.ctx, bytes);
  if (out == nullptr) return detail::out_of_memory(shown, span);

  const std::size_t min_indent = size.min_indent();
  detail::Classifier second;
  char* p = out;
  bool first_line = true;
  for_each_line(text, [&](std::string_view line) {
    if (!first_line) *p++ = '\n';
    first_line = false;
    p = detail::write_line(p, detail::layout_of(second.classify(line)), min_indent);
  });
  assert(p == out + bytes);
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
