// include-doctest - the host-agnostic half of the driver

#include "include_doctest/lib.hpp"

#include <cstdlib>  // std::getenv
#include <cstring>  // std::memcpy, std::memset

#include "include_doctest/reader.hpp"
#include "include_doctest/text.hpp"

namespace include_doctest {
namespace {

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// rustdoc trims each doctest line and then reads "##..." as an escaped "#",
// "# ..." as a hidden line and a lone "#" as a hidden empty line. A visible
// line that trims to one of these gets rustdoc's own escape, one more "#",
// so that it is shown and compiled as written.
bool needs_hash_escape(std::string_view trimmed) {
  return trimmed == "#" || trimmed.starts_with("##") || trimmed.starts_with("# ");
}

}  // namespace

Result<std::string> base_directory(std::string_view path, Span call_site) {
  if (is_absolute(path)) return std::string();
  const char* dir = std::getenv("CARGO_MANIFEST_DIR");
  if (dir == nullptr) {
    return Error::new_static(
        "the CARGO_MANIFEST_DIR environment variable is not set", call_site);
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

template <class Text>
std::string render(const std::vector<ClassifiedLine<Text>>& lines,
                   std::size_t min_indent) {
  const auto extra_indent = [&](std::string_view text) {
    const std::size_t indent = indent_of(text);
    return indent > min_indent ? indent - min_indent : 0;
  };
  // The exact size first, so that the text is allocated once.
  std::size_t size = 0;
  for (const auto& [text, visible] : lines) {
    const std::string_view t(text.data(), text.size());
    if (visible) {
      const std::string_view body = trim_start(t);
      size += 2 + extra_indent(t) + body.size() + (needs_hash_escape(trim_end(body)) ? 1 : 0);
    } else {
      size += 3 + t.size();
    }
  }
  std::string out(size, '\0');
  char* p = out.data();
  const auto put = [&p](std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p += bytes.size();
  };
  for (const auto& [text, visible] : lines) {
    const std::string_view t(text.data(), text.size());
    if (visible) {
      const std::string_view body = trim_start(t);
      const std::size_t spaces = 1 + extra_indent(t);
      std::memset(p, ' ', spaces);
      p += spaces;
      if (needs_hash_escape(trim_end(body))) *p++ = '#';
      put(body);
    } else {
      put("# ");
      put(t);
    }
    *p++ = '\n';
  }
  // Every line wrote something before its line feed, so at most one goes.
  if (out.ends_with('\n')) out.pop_back();
  return out;
}

template std::string render(const std::vector<ClassifiedLine<std::string>>&,
                            std::size_t);
template std::string render(const std::vector<ClassifiedLine<std::string_view>>&,
                            std::size_t);

Result<std::string> expand_file(std::string_view path, std::string_view shown,
                                Span span) {
  Result<LineReader> reader = LineReader::open(path, shown, span);
  if (!reader) return std::move(reader).error();
  Pass1 pass(std::move(*reader));
  std::vector<ClassifiedLine<std::string_view>> lines;
  lines.reserve(256);
  while (auto item = pass.next()) {
    if (!*item) return std::move(*item).error();
    lines.push_back(std::move(**item));
  }
  return render(lines, pass.min_indent());
}

std::string internal_error_message(std::string_view what) {
  std::string m = "internal error in include_doctest: ";
  m += what;
  return m;
}

}  // namespace include_doctest
