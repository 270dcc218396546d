// Line classification: markers, blocks, trimming, indentation, the figures.

#include "include_doctest/logic.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace include_doctest {
namespace {

// A line source over a fixed list; counts how often it is pulled.
struct ListSource {
  std::vector<Result<std::string, int>> items;
  std::size_t pulls = 0;
  std::size_t* pulls_out = nullptr;

  std::optional<Result<std::string, int>> next() {
    if (pulls_out != nullptr) ++*pulls_out;
    if (pulls == items.size()) return std::nullopt;
    return items[pulls++];
  }
};

ListSource lines_of(const std::vector<std::string>& lines) {
  ListSource s;
  for (const auto& l : lines) s.items.emplace_back(l);
  return s;
}

struct Classified {
  std::vector<ClassifiedLine<>> lines;
  std::size_t min_indent;
  std::size_t total_length;
};

Classified classify(const std::vector<std::string>& input) {
  Pass1 pass(lines_of(input));
  Classified out{};
  while (auto item = pass.next()) {
    EXPECT_TRUE(item->has_value());
    out.lines.push_back(**item);
  }
  out.min_indent = pass.min_indent();
  out.total_length = pass.total_length();
  return out;
}

constexpr bool V = true;   // visible
constexpr bool H = false;  // hidden

struct Case {
  const char* name;
  std::vector<std::string> input;
  std::vector<ClassifiedLine<>> expected;
};

TEST(Pass1, ClassifiesMarkersAndBlocks) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.input).lines, c.expected) << c.name;
  }
}

TEST(Pass1, MinimumIndentOfVisibleNonBlankLines) {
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
    EXPECT_EQ(classify(c.input).min_indent, c.min_indent)
        << ::testing::PrintToString(c.input);
  }
}

TEST(Pass1, TotalLengthCountsCutBytesAndHiddenPrefixes) {
  EXPECT_EQ(classify({}).total_length, 0u);
  EXPECT_EQ(classify({"abcde//", "xyz"}).total_length, 10u);
  EXPECT_EQ(classify({"ab //"}).total_length, 5u);
  EXPECT_EQ(classify({"\u00e9 //"}).total_length, 5u);  // bytes, not characters
  EXPECT_EQ(classify({"  x  "}).total_length, 5u);      // visible: as is
}

TEST(Pass1, ErrorsPassThroughWithoutChangingState) {
  ListSource source;
  source.items = {std::string("//{"), 7, std::string("    x //}"), std::string("  y")};
  Pass1 pass(std::move(source));
  auto first = pass.next();
  ASSERT_TRUE(first && first->has_value());
  auto error = pass.next();
  ASSERT_TRUE(error && !error->has_value());
  EXPECT_EQ(error->error(), 7);
  EXPECT_EQ(pass.total_length(), 2u);
  auto closing = pass.next();  // the block is still open after the error
  ASSERT_TRUE(closing && closing->has_value());
  EXPECT_EQ(**closing, (ClassifiedLine<>{"    x ", H}));
  auto last = pass.next();
  ASSERT_TRUE(last && last->has_value());
  EXPECT_EQ(**last, (ClassifiedLine<>{"  y", V}));
  EXPECT_FALSE(pass.next());
  EXPECT_EQ(pass.min_indent(), 2u);
}

TEST(Pass1, PullsOneSourceItemPerItem) {
  std::size_t pulls = 0;
  ListSource source = lines_of({"a", "b //", "c"});
  source.pulls_out = &pulls;
  Pass1 pass(std::move(source));
  for (std::size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(pass.next());
    EXPECT_EQ(pulls, i);
  }
  EXPECT_FALSE(pass.next());
  EXPECT_EQ(pulls, 4u);
}

TEST(Pass1, WorksOverStringViews) {
  struct ViewSource {
    std::vector<std::string_view> lines;
    std::size_t i = 0;
    std::optional<Result<std::string_view, int>> next() {
      if (i == lines.size()) return std::nullopt;
      return lines[i++];
    }
  };
  Pass1 pass(ViewSource{{"  a //", "b"}});
  auto first = pass.next();
  ASSERT_TRUE(first && first->has_value());
  EXPECT_EQ((*first)->text, "  a ");
  EXPECT_FALSE((*first)->visible);
}

TEST(IndentOf, CountsSpacesAndTabsOnly) {
  EXPECT_EQ(indent_of(""), 0u);
  EXPECT_EQ(indent_of("    \tx"), 8u);
  EXPECT_EQ(indent_of("  \t"), 6u);
  EXPECT_EQ(indent_of("\u00a0  x"), 0u);
  EXPECT_EQ(indent_of(" \r x"), 1u);
}

TEST(Whitespace, ExactlyTheWhiteSpaceProperty) {
  std::size_t count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += is_whitespace(c) ? 1 : 0;
  EXPECT_EQ(count, 25u);
  for (char32_t c : {0x180Eu, 0x200Bu, 0x2060u, 0xFEFFu}) EXPECT_FALSE(is_whitespace(c));
  for (char32_t c : {0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u, 0x202Fu,
                     0x205Fu, 0x3000u})
    EXPECT_TRUE(is_whitespace(c));
}

TEST(Whitespace, TrimNeverSplitsACharacter) {
  EXPECT_EQ(
      trim(" \t\r\n\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x"
           "\u3000 \u00a0"),
      "x");
  // Last byte 0xA0 of U+30A0 (a katakana sign) must not be taken for a
  // no-break space; likewise U+2080 ends in 0x80 like U+3000.
  EXPECT_EQ(trim_end("\u30a0"), "\u30a0");
  EXPECT_EQ(trim_end("\u2080"), "\u2080");
  EXPECT_EQ(trim_start("\u200bx"), "\u200bx");
  EXPECT_EQ(trim_end("x\xc2"), "x\xc2");  // truncated sequence: not whitespace
}

}  // namespace
}  // namespace include_doctest
