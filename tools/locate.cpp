// include-doctest - locate: the example file's line for a location rustdoc
// reports inside a doctest that include_doctest! wrote.
//
// rustdoc reports a doctest's compile error at the line of the opening
// fence's attribute plus the line within the doctest, after it dropped the
// doctest's leading blank lines; the doctest's lines are the file's, one for
// one. A panic's location is a line of the program rustdoc generates around
// the doctest, and is not mapped here.

#include "locate.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "command.hpp"
#include "include_doctest/lib.hpp"

namespace include_doctest::tool {
namespace {

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string line(text.substr(0, nl));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::size_t indentation(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && (s[n] == ' ' || s[n] == '\t')) ++n;
  return n;
}

bool blank(std::string_view s) { return indentation(s) == s.size(); }

// The path of an `include_doctest!("...")` or `include_doctest!(r"...")`
// call on `line`, if there is one.
std::optional<std::string> macro_path(std::string_view line) {
  const std::size_t at = line.find("include_doctest!(");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + 17);
  rest.remove_prefix(indentation(rest));
  if (rest.starts_with("r\"")) rest.remove_prefix(1);
  if (!rest.starts_with('"')) return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t end = rest.find('"');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(rest.substr(0, end));
}

bool starts_attribute(std::string_view line) {
  line.remove_prefix(indentation(line));
  return line.starts_with("///") || line.starts_with("//!") || line.starts_with("#[") ||
         line.starts_with("#![");
}

// rustdoc's code for one doctest line: a hidden line without its "# ".
std::string code_of(std::string_view s) {
  std::string_view t = s;
  t.remove_prefix(indentation(t));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.starts_with("##")) {
    std::string shown(s);
    shown.erase(shown.find("##"), 1);
    return shown;
  }
  if (t.starts_with("# ")) return std::string(t.substr(2));
  if (t == "#") return "";
  return std::string(s);
}

std::size_t parse_number(std::string_view s) {
  if (s.empty() || s.size() > 9) return 0;
  std::size_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

}  // namespace

Located locate(const std::string& manifest_dir, const Location& where) {
  const std::string shown = where.file + ':' + std::to_string(where.line);
  const std::optional<std::string> text = read_file(join_path(manifest_dir, where.file));
  if (!text) return {std::nullopt, "could not read " + where.file};
  const std::vector<std::string> source = lines_of(*text);

  // The call whose fence starts nearest above the line: rustdoc counts
  // from where the fence's attribute starts, the `///` line or the
  // `#[cfg_attr(` of a fence written as `doc = "```"`, which may put the
  // reported line above the call itself.
  std::optional<std::string> path;
  std::size_t fence_line = 0;
  for (std::size_t m = 1; m < source.size(); ++m) {
    std::optional<std::string> p = macro_path(source[m]);
    if (!p || !has_fence(source[m - 1])) continue;
    std::size_t start = m - 1;
    while (start > 0 && !starts_attribute(source[start])) --start;
    if (start + 1 >= where.line) break;
    path = std::move(p);
    fence_line = start + 1;
  }
  if (!path) {
    return {std::nullopt,
            shown + " is not inside a doctest that include_doctest! writes"};
  }
  // Both: the column needs the file's own indentation.
  const std::string example_path = join_path(manifest_dir, *path);
  Result<std::string> expansion = expand_file(example_path, *path, Span{});
  if (!expansion) return {std::nullopt, std::string(expansion.error().message())};
  const std::optional<std::string> example_text = read_file(example_path);
  if (!example_text) return {std::nullopt, "could not read " + *path};
  const std::vector<std::string> example = lines_of(*example_text);
  const std::vector<std::string> doctest = lines_of(*expansion);
  std::size_t leading = 0;
  while (leading < doctest.size() && blank(code_of(doctest[leading]))) ++leading;
  const std::size_t line = leading + (where.line - fence_line);
  if (line > doctest.size() || line > example.size()) {
    return {std::nullopt, shown + " is past the end of the doctest from " + *path +
                              " (line " + std::to_string(fence_line) + ")"};
  }
  Location found{*path, line, std::nullopt, ""};
  // Rust 1.63's rustdoc kept some of these lines; current ones drop them.
  if (leading > 0) {
    found.note = *path + " starts with " + std::to_string(leading) +
                 " blank or hidden blank doctest lines, which rustdoc before the current "
                 "stable counted differently (1.63: the line may be " +
                 std::to_string(line - leading) + " to " + std::to_string(line) + ")";
  }
  if (where.column) {
    // A visible line lost the common indentation; a hidden one kept it.
    const std::size_t in_file = indentation(example[line - 1]);
    const std::size_t in_doctest = indentation(code_of(doctest[line - 1]));
    found.column = *where.column + (in_file > in_doctest ? in_file - in_doctest : 0);
  }
  return {found, ""};
}

int locate_command(int argc, char** argv, std::string& out, std::string& err) {
  constexpr std::string_view usage =
      "Usage: include-doctest locate [--manifest-dir DIR] FILE:LINE[:COLUMN]\n";
  std::string manifest_dir = ".";
  std::optional<std::string> location;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      out =
          std::string(usage) +
          "\n"
          "Names the example file and line for a location that rustc reports inside a\n"
          "doctest written by include_doctest!, such as src/lib.rs:17:18 from\n"
          "cargo test --doc. rustdoc counts a doctest's compile errors from the line of\n"
          "its opening fence, and the doctest's lines are the file's one for one. A\n"
          "panic's location is a line of the program rustdoc generates and cannot be\n"
          "mapped: run the example file itself to see its line.\n"
          "\n"
          "  --manifest-dir DIR  the crate's directory, which FILE and the macro's\n"
          "                      path are relative to (default: .)\n";
      return 0;
    }
    if (option_name(a) == "--manifest-dir") {
      const std::optional<std::string_view> value = option_value(a, argc, argv, i);
      if (!value) {
        err = "error: --manifest-dir needs a value\n\n" + std::string(usage);
        return 2;
      }
      manifest_dir = std::string(*value);
    } else if (!a.starts_with('-') && !location) {
      location = std::string(a);
    } else {
      err =
          "error: unexpected argument '" + std::string(a) + "'\n\n" + std::string(usage);
      return 2;
    }
  }
  if (!location) {
    err = "error: no FILE:LINE given\n\n" + std::string(usage);
    return 2;
  }
  // FILE:LINE or FILE:LINE:COLUMN, the file name possibly holding colons.
  Location where;
  std::string_view s = *location;
  std::size_t last = s.rfind(':');
  std::size_t a = last == std::string_view::npos ? 0 : parse_number(s.substr(last + 1));
  std::size_t b = 0;
  if (last != std::string_view::npos && last > 0) {
    const std::size_t before = s.rfind(':', last - 1);
    if (before != std::string_view::npos)
      b = parse_number(s.substr(before + 1, last - before - 1));
    if (b != 0) {
      where.file = std::string(s.substr(0, before));
      where.line = b;
      where.column = a;
    } else {
      where.file = std::string(s.substr(0, last));
      where.line = a;
    }
  }
  if (where.line == 0 || where.file.empty() || (where.column && *where.column == 0)) {
    err = "error: expected FILE:LINE or FILE:LINE:COLUMN, got '" + *location + "'\n\n" +
          std::string(usage);
    return 2;
  }
  const Located found = locate(manifest_dir, where);
  if (!found.location) {
    err = "error: " + found.error + '\n';
    return 1;
  }
  out = found.location->file + ':' + std::to_string(found.location->line);
  if (found.location->column) out += ':' + std::to_string(*found.location->column);
  out += '\n';
  if (!found.location->note.empty()) err = "note: " + found.location->note + '\n';
  return 0;
}

}  // namespace include_doctest::tool
