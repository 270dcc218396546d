// include-doctest - region lines and the structure check of a file's
// regions: rarely run, so compiled here once rather than in each pass

#include <cstddef>
#include <cstdint>

#include "array.hpp"
#include "include_doctest/detail/messages.hpp"
#include "include_doctest/error.hpp"
#include "reader.hpp"  // out_of_memory
#include "region_check.hpp"
#include "regions.hpp"

namespace include_doctest::detail {

// Reads a file's region markers in two steps: region_line classifies a single line, and
// find_region walks the whole text, passing it each line in turn. Regions already seen stay in one
// array, where the open ones form a chain from the innermost outwards. A structural fault ends the
// walk at once, while a missing name is reported only after the walk, so an unsound file is always
// reported as such first. Line numbers count from 0 inside and gain 1 in messages.
RegionLine region_line(Str line) noexcept {
  // ASCII whitespace only, so that the quick test of kind_of, which skips
  // no other, agrees.
  while (!line.empty() && is_ascii_whitespace(static_cast<unsigned char>(line[0])))
    line.remove_prefix(1);
  while (!line.empty() && is_ascii_whitespace(static_cast<unsigned char>(line.back())))
    line.remove_suffix(1);
  constexpr Str open = "// region: ";
  constexpr Str close = "// endregion";
  // With its trailing space trimmed, a nameless `// region: ` no longer matches `open`, so it is
  // ordinary text.
  if (line.starts_with(open)) {
    line.remove_prefix(open.size());
    if (is_region_name(line)) return {RegionKind::open, line};
  } else if (line.starts_with(close)) {
    line.remove_prefix(close.size());
    if (line.empty()) return {RegionKind::close, {}};
    // `// endregion: a` leaves `: a` here and yields the name `a`; `// endregions` leaves `s` and
    // falls through to ordinary text.
    if (line.starts_with(": ") && is_region_name(line.substr(2)))
      return {RegionKind::close, line.substr(2)};
  }
  return {};
}

namespace {
namespace region_text {
void quoted(String& m, Str name) {
  m += '`';
  m += name;
  m += '`';
}

// "FILE, line N", N counted from 1.
void file_line(String& m, Str shown, std::uint64_t line) {
  m += shown;
  m += ", line ";
  append_decimal(m, line + 1);
}
}  // namespace region_text
}  // namespace

Result<RegionRange> find_region(Str text, Str wanted, Str shown, Span span) {
  using namespace region_text;
  namespace msg = messages;
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  // Closing a region only moves `top` to its `outer`; the entry stays. With `b` inside `a`, `b`
  // has index 1 and outer 0, so closing `b` makes `a` innermost again.
  struct Open {
    Str name;
    std::uint64_t line;
    std::size_t outer;  // the region open around it, or none
  };
  Array<Open> opened;      // in file order
  std::size_t top = none;  // the innermost open region
  RegionRange range;
  bool found = false;
  std::size_t found_at = none;
  String m;
  std::uint64_t number = 0;
  for (std::size_t at = 0; at < text.size(); ++number) {
    std::size_t lf = text.find('\n', at);
    if (lf == Str::npos) lf = text.size();
    Str line = text.substr(at, lf - at);
    // After a last line without a line feed this is text.size() + 1, which still ends the loop.
    at = lf + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const RegionLine r = region_line(line);
    if (r.kind == RegionKind::open) {
      // Closed regions are compared too, so a name cannot be used again later in the file.
      for (const Open& o : opened) {
        if (o.name != r.name) continue;
        m += msg::region;
        quoted(m, r.name);
        m += msg::opened_twice;
        m += shown;
        m += msg::lines;
        append_decimal(m, o.line + 1);
        m += " and ";
        append_decimal(m, number + 1);
        return Error::new_owned(move(m), span);
      }
      // `top` is still the enclosing region here; it must be stored before the next statement
      // overwrites it.
      if (!opened.insert(opened.size(), Open{r.name, number, top}))
        return out_of_memory(shown, span);
      top = opened.size() - 1;
      if (r.name == wanted) {
        range.open = number;
        found_at = top;
      }
    } else if (r.kind == RegionKind::close) {
      if (top == none) {
        m += "`// endregion";
        if (!r.name.empty()) {
          m += ": ";
          m += r.name;
        }
        m += msg::stray_end;
        file_line(m, shown, number);
        return Error::new_owned(move(m), span);
      }
      const Open& innermost = opened[top];
      if (!r.name.empty() && r.name != innermost.name) {
        m += "`// endregion: ";
        m += r.name;
        m += '`';
        m += " in ";
        file_line(m, shown, number);
        m += msg::wrong_end;
        quoted(m, innermost.name);
        m += " (line ";
        append_decimal(m, innermost.line + 1);
        m += ')';
        return Error::new_owned(move(m), span);
      }
      // Matched by index, so a bare `// endregion` also closes the wanted region. The walk goes on
      // afterwards, because a later fault must still be reported.
      if (top == found_at) {
        range.close = number;
        found = true;
      }
      top = innermost.outer;
    }
  }
  // If `a` and then `b` inside it are both left open, `b` is the one named.
  if (top != none) {
    m += msg::region;
    quoted(m, opened[top].name);
    m += msg::never_closed;
    file_line(m, shown, opened[top].line);
    return Error::new_owned(move(m), span);
  }
  if (found) return range;
  m += msg::no_region;
  quoted(m, wanted);
  m += " in ";
  m += shown;
  // The message helps with a mistyped name: it lists the file's regions when they are few and
  // otherwise gives only their count.
  if (opened.empty()) {
    m += msg::has_no_regions;
  } else if (opened.size() <= msg::listed_regions) {
    m += msg::its_regions;
    for (std::size_t i = 0; i < opened.size(); ++i) {
      if (i != 0) m += ", ";
      quoted(m, opened[i].name);
    }
  } else {
    m += msg::which_has;
    append_decimal(m, opened.size());
    m += msg::regions;
  }
  return Error::new_owned(move(m), span);
}

}  // namespace include_doctest::detail
