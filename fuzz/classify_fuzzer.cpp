// include-doctest fuzzing - the classifier and the second pass on arbitrary
// valid text, held to properties that must hold for every input and to a
// plain model of the marker rules

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include_doctest/utf8.hpp"
#include "layout.hpp"
#include "reference.hpp"

namespace idt = include_doctest;
namespace ref = include_doctest::fuzz;

namespace {

// The marker rules, written out plainly, over the reference whitespace set.
struct ModelLine {
  std::string_view text;
  bool visible;
};

// A marker at the end of a longer run of slashes is text.
bool ends_in_marker(std::string_view t, std::string_view marker) {
  if (!t.ends_with(marker)) return false;
  const std::string_view before = t.substr(0, t.size() - marker.size());
  return before.empty() || before.back() != '/';
}

std::vector<ModelLine> model_classify(const std::vector<std::string>& lines) {
  std::vector<ModelLine> out;
  bool in_block = false;
  for (const std::string& line : lines) {
    const std::string_view t = ref::reference_trim_end(line);
    const std::string_view whole = line;
    if (in_block) {
      if (ends_in_marker(t, "//}")) {
        in_block = false;
        out.push_back({t.substr(0, t.size() - 3), false});
      } else {
        out.push_back({whole, false});
      }
    } else if (ends_in_marker(t, "//{")) {
      const std::string_view r = t.substr(0, t.size() - 3);
      in_block = true;
      out.push_back({r, !ref::reference_trim_start(r).empty()});
    } else if (ends_in_marker(t, "//")) {
      out.push_back({t.substr(0, t.size() - 2), false});
    } else {
      out.push_back({whole, true});
    }
  }
  return out;
}

bool needs_escape(std::string_view trimmed) {
  return trimmed == "#" || trimmed.starts_with("##") || trimmed.starts_with("# ");
}

// What a visible line becomes, built from its text alone: `min_indent`
// columns of leading spaces and tabs cut (a split tab's other columns as
// spaces), the rest as written, with rustdoc's escape before the first '#'.
std::string dedented(std::string_view text, std::size_t min_indent) {
  std::size_t taken = 0;
  std::size_t cut = 0;
  while (taken < min_indent && cut < text.size() && (text[cut] == ' ' || text[cut] == '\t'))
    taken += text[cut++] == '\t' ? 4 : 1;
  std::string out(taken > min_indent ? taken - min_indent : 0, ' ');
  const std::string_view rest = text.substr(cut);
  const std::string_view body = ref::reference_trim_start(rest);
  out += rest.substr(0, rest.size() - body.size());
  if (needs_escape(ref::reference_trim_end(body))) out += '#';
  out += body;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The classifier is only ever given text the reader has validated.
  if (!idt::is_valid_utf8(input)) return 0;
  const std::vector<std::string> lines = ref::split_lines(input, false);

  // The first pass, as the engine runs it.
  idt::detail::Classifier first;
  idt::detail::OutputSize output_size;
  std::vector<idt::detail::ClassifiedLine> classified;
  for (const std::string& line : lines) {
    classified.push_back(first.classify(line));
    if (!output_size.add(idt::detail::layout_of(classified.back())))
      ref::fail("out of memory for a handful of widths");
  }

  const std::vector<ModelLine> model = model_classify(lines);
  std::optional<std::size_t> min_indent;
  bool any_marker = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const idt::detail::ClassifiedLine& got = classified[i];
    if (got.text != model[i].text || got.visible != model[i].visible)
      ref::fail("classification differs from the model", lines[i]);
    if (got.text.size() != lines[i].size() || !got.visible) any_marker = true;
    if (got.visible &&
        !ref::reference_trim_end(ref::reference_trim_start(got.text)).empty()) {
      const std::size_t indent = ref::reference_indent(got.text);
      if (!min_indent || indent < *min_indent) min_indent = indent;
    }
  }
  if (output_size.min_indent() != min_indent.value_or(0))
    ref::fail("min_indent differs from a recount");

  // The second pass re-derives every line: it must see the same lines.
  std::size_t bytes = output_size.bytes();
  if (!output_size.exact()) {
    idt::detail::OutputSize recount(output_size.min_indent());
    idt::detail::Classifier again;
    for (const std::string& line : lines)
      if (!recount.add(idt::detail::layout_of(again.classify(line))))
        ref::fail("out of memory for a handful of widths");
    bytes = recount.bytes();
  }
  std::string out(bytes, '\0');
  idt::detail::Classifier second;
  char* p = out.data();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const idt::detail::ClassifiedLine again = second.classify(lines[i]);
    if (again != classified[i])
      ref::fail("the second pass classified otherwise", lines[i]);
    if (i != 0) *p++ = '\n';
    const idt::detail::LineLayout layout = idt::detail::layout_of(again);
    // Written into a line of its own first, so that a size too small shows
    // as a failed property rather than a write past the text.
    std::string line(2 + 4 * lines[i].size() + 1, '\0');
    const std::size_t n = static_cast<std::size_t>(
        idt::detail::write_line(line.data(), layout, output_size.min_indent()) -
        line.data());
    if (static_cast<std::size_t>(p - out.data()) + n > out.size())
      ref::fail("the output size is too small", input);
    std::memcpy(p, line.data(), n);
    p += n;
  }
  // The size the text is created with must be exact.
  if (static_cast<std::size_t>(p - out.data()) != out.size())
    ref::fail("the output size is not exact", out);
  if (lines.empty()) return 0;

  // Every line feed of the text joins two lines: a split keeps empty pieces.
  std::vector<std::string> rendered(1);
  for (const char ch : out) {
    if (ch == '\n') {
      rendered.emplace_back();
    } else {
      rendered.back() += ch;
    }
  }
  if (rendered.size() != lines.size()) ref::fail("one output line per input line", out);
  std::string expected_unmarked;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const idt::detail::ClassifiedLine& c = classified[i];
    if (c.visible) {
      if (rendered[i] != dedented(c.text, output_size.min_indent()))
        ref::fail("a visible line is not its dedented text", rendered[i]);
    } else if (rendered[i] != "# " + std::string(c.text)) {
      ref::fail("a hidden line is not \"# \" and its text", rendered[i]);
    }
    if (i != 0) expected_unmarked += '\n';
    expected_unmarked += dedented(lines[i], min_indent.value_or(0));
  }
  // Without markers the result is the file, dedented, and nothing else.
  if (!any_marker && out != expected_unmarked)
    ref::fail("an unmarked file is not its dedented text", out);
  return 0;
}
