// Line classification: markers, blocks, trimming, indentation, the figures.

#include "layout.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace include_doctest::detail {
namespace {

// The classified lines as owned text, for comparing against a table.
struct Line {
  std::string text;
  bool visible;
  // Member-wise equality lets a whole vector of lines be compared at once, so a case fails on a
  // wrong text, a wrong visibility or a missing line alike.
  friend bool operator==(const Line&, const Line&) = default;
  // GoogleTest calls this when a comparison fails. PrintToString quotes and escapes the text, so a
  // trailing space, a tab or a carriage return shows up in the message.
  friend std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << (l.visible ? "V " : "H ") << ::testing::PrintToString(l.text);
  }
};

// One Classifier takes the lines in order, because a block opened on one line decides how the
// following ones are read. The result has exactly one entry for each input line.
std::vector<Line> classify(const std::vector<std::string>& input) {
  Classifier c;
  std::vector<Line> out;
  for (const std::string& line : input) {
    const ClassifiedLine got = c.classify(line);
    out.push_back({std::string(got.text), got.visible});
  }
  return out;
}

// Runs each line through the classifier and its layout into the running total, then asks for the
// minimum. The check on add() is an EXPECT, since a fatal ASSERT cannot be used in a function that
// returns a value.
std::size_t min_indent_of(const std::vector<std::string>& input) {
  Classifier c;
  OutputSize size;
  for (const std::string& line : input)
    EXPECT_TRUE(size.add(layout_of(c.classify(line))));
  return size.min_indent();
}

constexpr bool V = true;   // visible
constexpr bool H = false;  // hidden

struct Case {
  const char* name;
  std::vector<std::string> input;
  // Needs one entry per input line, hidden ones included, with the text as it stands after the
  // marker is cut.
  std::vector<Line> expected;
};

// A block's two ends differ: in "fn f() { //{" the code before the opener stays visible, while in
// "} //}" the code before the closer is still hidden. Blocks do not nest: after "//{", "b //{" is
// plain hidden text and a single "//}" ends the block. The next line, "c //", then gives "c ";
// inside the block it would have kept its marker.
TEST(Classifier, MarkersAndBlocks) {
  const std::vector<Case> cases = {
      {"plain line stays as is", {"let x = 1;  "}, {{"let x = 1;  ", V}}},
      {"hide marker, code and separating space kept",
       {"use std::io; //   "},
       {{"use std::io; ", H}}},
      {"slash runs are text, not markers",
       {"///", "    ///", "////////", "// see file:///", "///{", "///}"},
       {{"///", V},
        {"    ///", V},
        {"////////", V},
        {"// see file:///", V},
        {"///{", V},
        {"///}", V}}},
      {"a marker after a space still hides a doc comment",
       {"/// text //", "//", "x//"},
       {{"/// text ", H}, {"", H}, {"x", H}}},
      {"slashes that are no comment still hide",
       {"let u = \"http://"},
       {{"let u = \"http:", H}}},
      {"carriage return is trailing whitespace", {"x //\r"}, {{"x ", H}}},
      {"no-break space and em space are trailing whitespace",
       {"x //\u00a0\u2003"},
       {{"x ", H}}},
      {"zero-width space is not whitespace", {"x //\u200b"}, {{"x //\u200b", V}}},
      {"marker followed by text is text", {"a // b"}, {{"a // b", V}}},
      {"lone open marker is hidden, keeps leading whitespace",
       {"  //{ ", "x", "//}"},
       {{"  ", H}, {"x", H}, {"", H}}},
      {"code before open marker is visible",
       {"fn f() { //{", "  body();", "} //}", "after"},
       {{"fn f() { ", V}, {"  body();", H}, {"} ", H}, {"after", V}}},
      {"open marker with text after it is plain",
       {"a //{ b", "c"},
       {{"a //{ b", V}, {"c", V}}},
      {"inside a block, other markers are text",
       {"//{", "a //", "b //{", "//}", "c //"},
       {{"", H}, {"a //", H}, {"b //{", H}, {"", H}, {"c ", H}}},
      {"a slash run does not close a block",
       {"//{", "///}", "////}", "x //}", "y"},
       {{"", H}, {"///}", H}, {"////}", H}, {"x ", H}, {"y", V}}},
      {"close marker outside a block is text", {"x //}"}, {{"x //}", V}}},
      {"close cut keeps whitespace before the marker",
       {"//{", "\tend \t//}\r"},
       {{"", H}, {"\tend \t", H}}},
      {"unclosed block hides the rest",
       {"a", "//{", "b", "c"},
       {{"a", V}, {"", H}, {"b", H}, {"c", H}}},
      {"byte order mark is not whitespace", {"\ufeff//"}, {{"\ufeff", H}}},
  };
  // Each case gets a new classifier through classify(), so a block left open in one row cannot
  // hide lines of the next.
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.input), c.expected) << c.name;
  }
}

TEST(RegionLine, ExactFormsOnly) {
  struct Row {
    std::string_view line;
    RegionKind kind;
    // Empty for a line that is no region line, but also for a bare "// endregion", so the kind is
    // what tells these two apart.
    std::string_view name;
  };
  const std::vector<Row> rows = {
      {"// region: push", RegionKind::open, "push"},
      {" \t// region: a.b-c_9 \t", RegionKind::open, "a.b-c_9"},
      {"// endregion", RegionKind::close, ""},
      {"    // endregion: push  ", RegionKind::close, "push"},
      {"// region:", RegionKind::none, ""},
      {"// region: ", RegionKind::none, ""},
      {"// region: two words", RegionKind::none, ""},
      {"// region:  a", RegionKind::none, ""},
      {"//region: a", RegionKind::none, ""},
      {"//  region: a", RegionKind::none, ""},
      {"/// region: a", RegionKind::none, ""},
      {"x // region: a", RegionKind::none, ""},
      {"// Region: a", RegionKind::none, ""},
      {"// region: a//", RegionKind::none, ""},
      {"// region: \xC3\xA9", RegionKind::none, ""},
      {"\xC2\xA0// region: a", RegionKind::none, ""},  // whitespace is ASCII's
      {"// endregion:", RegionKind::none, ""},
      {"// endregion a", RegionKind::none, ""},
      {"// endregions", RegionKind::none, ""},
  };
  for (const Row& r : rows) {
    const RegionLine got = region_line(r.line);
    EXPECT_EQ(got.kind, r.kind) << r.line;
    EXPECT_EQ(std::string_view(got.name), r.name) << r.line;
    // Both passes agree: their quick test never shows a region line, and
    // the full rules hide it as it stands; other lines keep the marker rules.
    const LineShape s = kind_of(r.line.data(), r.line.size(), false);
    // Two separate classifiers, new for each row: neither starts inside a block, and neither sees
    // state the other has changed.
    Classifier by_regions;
    Classifier by_markers;
    const LineLayout l = layout_by_rules(by_regions, r.line, true);
    const ClassifiedLine m = by_markers.classify(r.line);
    if (r.kind != RegionKind::none) {
      EXPECT_NE(s.kind, LineKind::shown) << r.line;
      // The quick test may also leave the line undecided, so the length is compared only when it
      // did answer hidden. A hidden region line keeps its full length, with nothing cut off.
      if (s.kind == LineKind::hidden) {
        EXPECT_EQ(s.text, r.line.size()) << r.line;
      }
      EXPECT_FALSE(l.visible) << r.line;
      EXPECT_EQ(std::string_view(l.text), r.line) << r.line;
    } else {
      // Being no region line does not mean being visible: "// region: a//" ends in a hide marker,
      // so both ways must hide it and leave "// region: a".
      EXPECT_EQ(l.visible, m.visible) << r.line;
      EXPECT_EQ(std::string_view(l.text), std::string_view(m.text)) << r.line;
    }
  }
}

// A tab counts as four columns, so "\tc" ties with four spaces. In the last two cases the "x" has
// no indentation and would pull the minimum to 0 if it counted, but the block opened above hides
// it. With no line that counts, the result is 0.
TEST(OutputSize, MinimumIndentOfVisibleNonBlankLines) {
  struct IndentCase {
    std::vector<std::string> input;
    std::size_t min_indent;
  };
  const std::vector<IndentCase> cases = {
      {{}, 0},
      {{"    a", "        b", "    c"}, 4},
      {{"    a", "  b //", "\tc"}, 4},           // hidden lines don't count
      {{"    a", "", "  ", "\u00a0\u00a0"}, 4},  // blank lines don't count
      {{"", "   "}, 0},                          // all blank: 0
      {{"    a", "\u00a0b"}, 0},                 // no-break space ends the run
      {{"\t\ta", "  //{", "x"}, 8},              // lone opener is hidden
      {{"      a", "  f() //{", "x"}, 2},        // visible opener counts
  };
  for (const auto& c : cases) {
    EXPECT_EQ(min_indent_of(c.input), c.min_indent) << ::testing::PrintToString(c.input);
  }
}

// A tab adds a flat four and does not advance to a tab stop: two spaces and a tab give 6, not 4.
// The first other character ends the run, even a carriage return, so " \r x" gives 1.
TEST(LeadingBlanks, CountsSpacesAndTabsOnly) {
  const auto width = [](std::string_view s) { return leading_blanks(s).width; };
  EXPECT_EQ(width(""), 0u);
  EXPECT_EQ(width("    \tx"), 8u);
  EXPECT_EQ(width("  \t"), 6u);
  EXPECT_EQ(width("\u00a0  x"), 0u);
  EXPECT_EQ(width(" \r x"), 1u);
  // Past the eight-byte step: a tab right after a run of spaces.
  EXPECT_EQ(width("         \tx"), 13u);
  // Bytes and width are separate figures that agree only for spaces; a tab is one byte but four
  // columns. Sixteen spaces fill two eight-byte steps exactly, with the text ending the run right
  // after them.
  EXPECT_EQ(leading_blanks("                x").bytes, 16u);
}

TEST(Whitespace, ExactlyTheWhiteSpaceProperty) {
  std::size_t count = 0;
  // Walks every value up to U+10FFFF, surrogates included. The total alone would miss one
  // character swapped for another, hence the named samples below.
  for (char32_t c = 0; c < 0x110000; ++c) count += is_whitespace(c) ? 1 : 0;
  EXPECT_EQ(count, 25u);
  // Invisible or space-like characters that Unicode does not give the White_Space property, among
  // them the zero-width space and the byte order mark.
  for (char32_t c : {0x180Eu, 0x200Bu, 0x2060u, 0xFEFFu}) EXPECT_FALSE(is_whitespace(c));
  for (char32_t c : {0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u, 0x202Fu,
                     0x205Fu, 0x3000u})
    EXPECT_TRUE(is_whitespace(c));
}

TEST(Whitespace, TrimNeverSplitsACharacter) {
  // Each non-ASCII space here takes two or three bytes in UTF-8, so both trims must step over
  // whole sequences and stop exactly at the "x".
  EXPECT_EQ(trim_end(trim_start(
                " \t\r\n\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x"
                "\u3000 \u00a0")),
            "x");
  // Last byte 0xA0 of U+30A0 (a katakana sign) must not be taken for a
  // no-break space; likewise U+2080 ends in 0x80 like U+3000.
  EXPECT_EQ(trim_end("\u30a0"), "\u30a0");
  // U+2080 is E2 82 80 and U+3000 is E3 80 80: the last byte matches, so only the whole sequence
  // can decide.
  EXPECT_EQ(trim_end("\u2080"), "\u2080");
  // The mirror case at the front: U+200B is E2 80 8B and shares its first two bytes with the space
  // U+2000, E2 80 80.
  EXPECT_EQ(trim_start("\u200bx"), "\u200bx");
  EXPECT_EQ(trim_end("x\xc2"), "x\xc2");  // truncated sequence: not whitespace
}

}  // namespace
}  // namespace include_doctest::detail
