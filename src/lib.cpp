// include-doctest - the host-agnostic half of the driver

#include "include_doctest/lib.hpp"

#include <cstdlib>  // std::getenv

#include "include_doctest/logic.hpp"
#include "include_doctest/output.hpp"
#include "include_doctest/reader.hpp"
#include "include_doctest/text.hpp"

namespace include_doctest {
namespace {

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

}  // namespace

Result<std::string> base_directory(std::string_view path, Span call_site) {
  if (is_absolute(path)) return std::string();
  const char* dir = std::getenv("CARGO_MANIFEST_DIR");
  if (dir == nullptr) {
    return Error::new_static("the CARGO_MANIFEST_DIR environment variable is not set",
                             call_site);
  }
  return std::string(dir);
}

std::string join_path(std::string_view base, std::string_view path) {
  if (is_absolute(path)) return std::string(path);
  std::string full;
  full.reserve(base.size() + 1 + path.size());
  full += base;
  if (!base.empty() && !base.ends_with('/')) full += '/';
  full += path;
  return full;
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
