// include-doctest - the host-agnostic half of the driver

#include "include_doctest/lib.hpp"

#include "include_doctest/logic.hpp"
#include "include_doctest/output.hpp"
#include "include_doctest/reader.hpp"
#include "include_doctest/text.hpp"
#include "include_doctest/utf8.hpp"
#include "platform.hpp"

namespace include_doctest {
bool is_absolute_path(std::string_view path) noexcept {
  return detail::platform::is_absolute(path.data(), path.size());
}

std::string join_path(std::string_view base, std::string_view path) {
  if (is_absolute_path(path)) return std::string(path);
  std::string full;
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
  return path.find('\0') == std::string_view::npos && is_valid_utf8(path);
}

Result<std::string> expand_file(std::string_view path, std::string_view shown,
                                Span span) {
  Result<LineReader> reader = LineReader::open(path, shown, span);
  if (!reader) return std::move(reader).error();
  Pass1 pass(std::move(*reader));
  LineList lines;
  OutputSize size;
  while (auto item = pass.next()) {
    if (!*item) return std::move(*item).error();
    size.add(**item);
    lines.push_back(**item);
  }
  const std::size_t min_indent = pass.min_indent();
  return render(lines, min_indent, size.bytes(min_indent));
}

std::string internal_error_message(std::string_view what) {
  std::string m = "internal error in include_doctest: ";
  m += what;
  return m;
}

}  // namespace include_doctest
