// The driver without tokens: joining, reading, rendering, and its messages.

#include "include_doctest/lib.hpp"
#include "layout.hpp"
#include "reader.hpp"

#include <gtest/gtest.h>

#include "os_errors.hpp"
#include "temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace include_doctest {
namespace {

namespace fs = std::filesystem;

// The span most calls here hand to expand_file. Messages checks that a failed read returns this
// same span in its error, so a literal's position survives from the caller into the message.
constexpr Span at{7};

// A file that takes many of the reader's reads.
constexpr std::size_t large = 24 * detail::read_chunk;

using include_doctest::test_support::TempDir;

// Expands `bytes` as a file's content.
Result<std::string> expand_bytes(const std::string& bytes) {
  // The path and the name shown to users are separate arguments: the file is opened by its path in
  // the temporary directory, while errors say "f.rs". That keeps the expected messages fixed
  // whatever directory the test got.
  TempDir dir;
  const std::string path = dir.write("f.rs", bytes);
  return expand_file(path, "f.rs", at);
}

// Used where expansion has to succeed. It returns a value, so it cannot use gtest's ASSERT macros,
// which need a void function. A failure is recorded with the error's message, and the empty string
// returned lets the caller's loop go on to its next row.
std::string expand_ok(const std::string& bytes) {
  Result<std::string> r = expand_bytes(bytes);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : std::string();
}

// Pins down the text rules for a whole file, with no region named. The rows build on each other:
// line ends first, then common indentation, tabs, markers, the byte order mark, the escape of hash
// lines and hidden blocks.
TEST(ExpandFile, RendersDoctestText) {
  struct Case {
    const char* name;
    std::string file;
    std::string text;
  };
  // A tab counts four columns wherever it stands, not up to the next tab stop. With a cut of 2, "
  // \t c" is 1 + 4 + 1 = 6 columns, so four spaces remain before the c. Only spaces and tabs are
  // indentation; a no-break space or form feed is text and holds the minimum at its column. Hidden
  // and blank lines set no minimum, and hidden lines are not cut. Just one final line feed is
  // dropped, so "a\n\n" gives "a\n".
  const std::vector<Case> cases = {
      {"empty file", "", ""},
      {"one line", "x", "x"},
      {"one line with line feed", "x\n", "x"},
      {"one empty line", "\n", ""},
      {"the typical file", "use a::b; //\nfn main() {\n    go();\n}\n",
       "# use a::b; \nfn main() {\n    go();\n}"},
      {"dedent 4 8 4", "    a\n        b\n    c\n", "a\n    b\nc"},
      {"blank visible lines with m=4", "    a\n        \n  \n\n    b", "a\n    \n\n\nb"},
      {"two trailing empty lines", "a\n\n\n", "a\n\n"},
      {"one trailing empty line", "a\n\n", "a\n"},
      {"trailing empty line after a hidden one", "a //\n\n", "# a \n"},
      {"CRLF lines lose both", "a\r\nb\r\n", "a\nb"},
      {"CRLF trailing empty line", "a\r\n\r\n", "a\n"},
      {"final CR without line feed stays", "a\r\nb\r", "a\nb\r"},
      {"two CRs keep one", "a\r\r\n", "a\r"},
      {"lone CR does not end a line", "a\rb", "a\rb"},
      {"trailing whitespace of visible line stays", "a  \t\n", "a  \t"},
      {"hidden line keeps its own indentation and tabs", "        a\n  \tb //\n        c",
       "a\n#   \tb \nc"},
      {"empty hidden lines", "//\na\n//{\n//}", "# \na\n# \n# "},
      {"a tab is kept with no common indentation", "a\n\tb", "a\n\tb"},
      {"other whitespace at the start is kept as written",
       "a\n\u00a0b\n\fc\n\u3000d\n\ve\n \t\u00a0f", "a\n\u00a0b\n\fc\n\u3000d\n\ve\n \t\u00a0f"},
      {"and after the common indentation",
       "    a\n    \u00a0b\n\t\fc\n    \u3000d\n    \ve\n\t\tf",
       "a\n\u00a0b\n\fc\n\u3000d\n\ve\n\tf"},
      {"the cut takes whole tabs and leaves the rest", "    a\n\t\tb\n  \t c\n\td",
       "a\n\tb\n   c\nd"},
      {"a tab split by the cut leaves its other columns as spaces", "  a\n\tb\n \t c",
       "a\n  b\n    c"},
      {"blank lines with tabs lose the cut, and no more",
       "    a\n\t\t\n \t\n\t \n\t\u00a0\n  \n\n    b", "a\n\t\n \n \n\u00a0\n\n\nb"},
      {"the escape after a tab or a no-break space", "\t# x\n\u00a0## y\n\t#",
       "\t## x\n\u00a0### y\n\t##"},
      {"the escape after the cut", "\t# x\n\t\t#\n\t a", "## x\n\t##\n a"},
      {"marker right after the text", "a//\n  b//\nc", "# a\n#   b\nc"},
      {"marker after a slash run is text", "a ///\nb", "a ///\nb"},
      {"no-break space in leading run", "a\n  \u00a0  b", "a\n  \u00a0  b"},
      {"no-break space first sets m to 0", "\u00a0    a\n    b", "\u00a0    a\n    b"},
      {"byte order mark is dropped", "\ufefffn x", "fn x"},
      {"byte order mark counts toward no indentation", "\ufeff    a\n    b", "a\nb"},
      {"byte order mark before a marker", "\ufeffuse a; //\nb", "# use a; \nb"},
      {"only a byte order mark", "\ufeff", ""},
      {"only the first byte order mark", "\ufeff\ufeffx", "\ufeffx"},
      {"byte order mark elsewhere stays", "a\n\ufeffb", "a\n\ufeffb"},
      {"hash lines get rustdoc's escape",
       "# shell comment\n  ## two\n#\n#[derive(Debug)]\n#! x\nlet s = r\"\n   #   \n\";",
       "## shell comment\n  ### two\n##\n#[derive(Debug)]\n#! x\nlet s = r\"\n   "
       "##   \n\";"},
      {"hidden hash lines are left alone", "# x //", "# # x "},
      {"doc comments are visible text",
       "    /// Adds.\n    ///\n    /// More.\n    fn f() {}",
       "/// Adds.\n///\n/// More.\nfn f() {}"},
      {"slash runs inside a block do not close it", "//{\nx\n///}\ny //}\nz",
       "# \n# x\n# ///}\n# y \nz"},
      {"slash runs open nothing", "a ///{\nb", "a ///{\nb"},
      {"empty and brace lines inside a block", "//{\n\n  }\n//}\nx",
       "# \n# \n#   }\n# \nx"},
  };
  // EXPECT and not ASSERT, so one wrong row does not keep the later rows from running; the row's
  // name tells them apart in the output.
  for (const auto& c : cases) EXPECT_EQ(expand_ok(c.file), c.text) << c.name;
}

// Each row: a file, the region it shows ("" for the whole file), and the
// text, or the message at the region's literal.
TEST(ExpandFile, Regions) {
  // A row that expects an error has to end in false, since `ok` defaults to true and `text` would
  // otherwise be compared with rendered text.
  struct Case {
    const char* name;
    std::string file;
    const char* region;  // nullptr: the whole file
    std::string text;    // or the message
    bool ok = true;
  };
  const std::string two =
      "// region: a\nx\n// endregion\n// region: b\ny\n// endregion\n";
  // Nine empty regions, r1 to r9. With this many the message for an unknown name gives their
  // number, while the two regions of `two` are listed by name.
  std::string nine;
  for (char c = '1'; c <= '9'; ++c)
    nine += std::string("// region: r") + c + "\n// endregion\n";
  // Naming a region hides what lies outside it and the marker lines themselves, and takes the
  // common indentation from the visible lines inside alone. In the "push" row `v.push();` loses
  // its 4 columns while the hidden `let v = 1;` keeps them. An end marker without a name closes
  // the innermost open region, and one with a name has to match it. Pairing is checked over the
  // whole file, but only when a region is asked for; the whole-file rows accept stray and repeated
  // markers.
  const std::vector<Case> cases = {
      {"at the start", "// region: a\nfn x() {}\n// endregion\nfn main() {}\n", "a",
       "# // region: a\nfn x() {}\n# // endregion\n# fn main() {}"},
      {"in the middle, inside fn main, flush",
       "fn main() {\n    // region: push\n    let v = 1; //\n    v.push();\n"
       "    // endregion: push\n}\n",
       "push",
       "# fn main() {\n#     // region: push\n#     let v = 1; \nv.push();\n"
       "#     // endregion: push\n# }"},
      {"at the end, no final line feed", "a\n// region: z\n  b\n    c\n// endregion", "z",
       "# a\n# // region: z\nb\n  c\n# // endregion"},
      {"nested, the outer",
       "// region: o\n  a\n  // region: i\n    b\n  // endregion: i\n"
       "  c\n// endregion: o\n",
       "o",
       "# // region: o\na\n#   // region: i\n  b\n#   // endregion: i\nc\n# // "
       "endregion: o"},
      {"nested, the inner",
       "// region: o\n  a\n  // region: i\n    b\n  // endregion: i\n"
       "  c\n// endregion: o\n",
       "i",
       "# // region: o\n#   a\n#   // region: i\nb\n#   // endregion: i\n#   c\n"
       "# // endregion: o"},
      {"inside a hidden block",
       "//{\nuse x;\n// region: r\nlet a;\n// endregion\n//}\nz\n", "r",
       "# \n# use x;\n# // region: r\n# let a;\n# // endregion\n# \n# z"},
      {"around a hidden block",
       "// region: r\n  a\n  //{\n  setup();\n  //}\n  b\n"
       "// endregion\n",
       "r", "# // region: r\na\n#   \n#   setup();\n#   \nb\n# // endregion"},
      {"tabs", "fn main() {\n\t// region: t\n\tlet a = 1;\n\t\tb();\n\t// endregion\n}",
       "t", "# fn main() {\n# \t// region: t\nlet a = 1;\n\tb();\n# \t// endregion\n# }"},
      {"CRLF", "a\r\n  // region: c\r\n  b\r\n\r\n  // endregion\r\n", "c",
       "# a\n#   // region: c\nb\n\n#   // endregion"},
      {"indentation only inside the region",
       "fn main() {\nlet o = 0;\n        // region: deep\n        deep();\n"
       "            deeper();\n        // endregion\n}",
       "deep",
       "# fn main() {\n# let o = 0;\n#         // region: deep\ndeep();\n    deeper();\n"
       "#         // endregion\n# }"},
      {"the # escape inside, hidden outside", "#[x]\n// region: h\n# a\n// endregion\n",
       "h", "# #[x]\n# // region: h\n## a\n# // endregion"},
      {"an empty region", "a\n// region: e\n// endregion\n", "e",
       "# a\n# // region: e\n# // endregion"},
      {"the second of two", two, "b",
       "# // region: a\n# x\n# // endregion\n# // region: b\ny\n# // endregion"},
      {"whole file: region lines hidden, the rest as ever",
       "fn main() {\n    // region: a\n    x();\n    // endregion\n}\n", nullptr,
       "fn main() {\n#     // region: a\n    x();\n#     // endregion\n}"},
      {"whole file: tabs, CR and trailing blanks",
       "\t// region: a\nx\n// endregion  \r\n", nullptr,
       "# \t// region: a\nx\n# // endregion  "},
      {"whole file: common indentation", "    a\n    // region: r\n    b\n  // endregion",
       nullptr, "a\n#     // region: r\nb\n#   // endregion"},
      {"whole file: no structure check", "// endregion\nx\n// region: a\n// region: a\n",
       nullptr, "# // endregion\nx\n# // region: a\n# // region: a"},
      {"near misses are text",
       "// region:\n// region: two words\n//region: a\n// region:  a\n// endregion:\n"
       "// endregion: a b\n// region: a/b\n/// region: a",
       nullptr,
       "// region:\n// region: two words\n//region: a\n// region:  a\n// endregion:\n"
       "// endregion: a b\n// region: a/b\n/// region: a"},
      {"names of letters, digits, _ - .",
       "// region: A-1_b.c\nx\n// endregion: A-1_b.c\n", "A-1_b.c",
       "# // region: A-1_b.c\nx\n# // endregion: A-1_b.c"},
      {"no such region", two, "c", "no region `c` in f.rs; its regions: `a`, `b`", false},
      {"no such region, none at all", "x\n", "c",
       "no region `c` in f.rs, which has no regions", false},
      {"no such region, many", nine, "r", "no region `r` in f.rs, which has 9 regions",
       false},
      {"an empty name", two, "", "no region `` in f.rs; its regions: `a`, `b`", false},
      {"opened twice", "// region: a\n// endregion\nx\n// region: a\n// endregion\n", "a",
       "region `a` opened twice in f.rs, lines 1 and 4", false},
      {"never closed", "// region: o\n// region: a\nx\n// endregion\n", "a",
       "region `o` never closed in f.rs, line 1", false},
      {"endregion with none open", "x\n// endregion\n", "a",
       "`// endregion` with no open region in f.rs, line 2", false},
      {"named endregion with none open", "// region: a\n// endregion\n// endregion: a\n",
       "a", "`// endregion: a` with no open region in f.rs, line 3", false},
      {"endregion with the wrong name: overlap",
       "// region: a\n// region: b\n// endregion: a\n// endregion: b\n", "a",
       "`// endregion: a` in f.rs, line 3, does not close the innermost open region, `b` "
       "(line 2)",
       false},
      {"a fault outside the named region counts", two + "// endregion\n", "a",
       "`// endregion` with no open region in f.rs, line 7", false},
  };
  // Differs from `at` on purpose: both spans go into the same call, and only distinct values can
  // show that region errors point at the region's literal and not at the path's.
  constexpr Span literal{9};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.write("f.rs", c.file);
    // The flag, not the name, says whether a region was asked for. The "an empty name" row depends
    // on this: it passes true with "" and gets an error, where a null `region` passes false and
    // shows the whole file.
    const RegionName region{c.region != nullptr, c.region != nullptr ? c.region : "",
                            literal};
    const Result<std::string> r = expand_file(path, "f.rs", at, region);
    if (c.ok) {
      // On an unexpected error the message takes the place of the text, so the failed comparison
      // prints what went wrong instead of reading a value that is not there.
      EXPECT_EQ(r ? *r : r.error().message(), c.text) << c.name;
    } else {
      // ASSERT, because the next two lines read the error, which a successful result does not
      // hold. It leaves the whole test, so the rows after a failing one do not run.
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.text) << c.name;
      EXPECT_EQ(r.error().span(), literal) << c.name;
    }
  }
}

TEST(ExpandFile, RegionInAFileOfSeveralChunks) {
  // The region's lines are counted over the whole text, not per chunk read.
  std::string file = "// region: big\n";
  std::string expected = "# // region: big\n";
  // Runs until the region alone passes three read chunks. Line ends alternate between CR LF and a
  // bare line feed, and both have to come out as one line feed. Every line has 4 columns of
  // indentation, so the expected text is the same line without them.
  for (int i = 0; file.size() < 3 * detail::read_chunk; ++i) {
    const std::string line =
        "    line" + std::to_string(i) + (i % 2 == 0 ? "\r\n" : "\n");
    file += line;
    expected += "line" + std::to_string(i) + '\n';
  }
  file += "// endregion\r\nafter();\n    // region: small\n    x\n    // endregion\n";
  // The second region lies outside the one asked for, so its content is hidden too and keeps its 4
  // spaces. The text has no final line feed, since the file's last one is dropped.
  expected +=
      "# // endregion\n# after();\n#     // region: small\n#     x\n#     // endregion";
  TempDir dir;
  const std::string path = dir.write("f.rs", file);
  const Result<std::string> big =
      expand_file(path, "f.rs", at, RegionName{true, "big", at});
  EXPECT_EQ(big ? *big : big.error().message(), expected);
  // The same file without a region: `after();` at column 0 brings the common indentation to 0, so
  // the big region's lines and the small region's `x` keep their 4 spaces, and only the marker
  // lines are hidden.
  const Result<std::string> whole = expand_file(path, "f.rs", at);
  ASSERT_TRUE(whole.has_value());
  // The prefix "# // region: big\n" is 17 bytes long: 2 for the hidden prefix, 14 for the marker
  // and 1 for the line feed.
  EXPECT_EQ(whole->substr(0, 17), "# // region: big\n");
  EXPECT_NE(whole->find("\n# // endregion\nafter();\n#     // region: small\n    x\n"),
            std::string::npos);
}

TEST(ExpandFile, LinesCrossingBufferBoundaries) {
  // Lines of varied lengths so that line feeds, CRLF pairs and multi-byte
  // characters fall on every offset of the reader's chunks, in a file of
  // many of them.
  std::string file;
  std::string expected;
  // Three cycles run against each other: length modulo 97, line end modulo 2, marker modulo 3.
  // They share no factor, so all 582 combinations come up before the pattern repeats, which shifts
  // where a line meets a chunk edge.
  for (int i = 0; file.size() < large; ++i) {
    std::string line(static_cast<std::size_t>(i % 97), 'x');
    // A two-byte and a three-byte character, so a chunk edge can fall inside either; a reader that
    // checked UTF-8 per chunk without carrying the partial character over would reject the file.
    line += "\u00e9\u20ac";
    if (i % 3 == 0) line += " //";
    file += line;
    file += (i % 2 == 0) ? "\r\n" : "\n";
    if (i % 3 == 0) {
      // Takes off only the two slashes. The space before them belongs to the line and stays at its
      // end in the hidden output.
      expected += "# " + line.substr(0, line.size() - 2);
    } else {
      expected += line;
    }
    expected += '\n';
  }
  // It has no line feed, so it also covers a last line that ends with the file. Nothing is dropped
  // from it, and both strings get the same bytes.
  file += std::string(20000, 'y');  // a last line longer than the buffer
  expected += std::string(20000, 'y');
  EXPECT_EQ(expand_ok(file), expected);
}

TEST(ExpandFile, PlainLinesCrossingBufferBoundaries) {
  // Lines shown as written (with and without common indentation), empty,
  // brace-ended and hidden lines of varied lengths, in a file of many
  // reads, so that runs of lines copied at once meet chunk edges and the 64-byte
  // steps of the line search at every offset.
  for (const std::size_t indent : {std::size_t{0}, std::size_t{2}}) {
    const std::string pad(indent, ' ');
    std::string file;
    std::string expected;
    for (int i = 0; file.size() < large; ++i) {
      std::string line;
      // Cases 2 and 4 put text directly after the pad, which fixes the common indentation at
      // `indent`, while case 0 adds 4 columns on every seventh index, and those have to survive.
      // Case 1 leaves the line empty even when the pad is 2 wide, so empty lines must not pull the
      // minimum down to 0.
      switch (i % 5) {
        case 0:
          line = pad + std::string(i % 7 == 0 ? 4 : 0, ' ') +
                 std::string(static_cast<std::size_t>(i % 97), 'x') + ";";
          break;
        case 1:
          break;
        case 2:
          line = pad + "fn f" + std::string(static_cast<std::size_t>(i % 89), 'y') + " {";
          break;
        case 3:
          line = pad + std::string(static_cast<std::size_t>(i % 50), 'z') + " //";
          break;
        default:
          line = pad + "}";
          break;
      }
      file += line;
      file += (i % 11 == 0) ? "\r\n" : "\n";
      if (i % 5 == 3) {
        // A hidden line keeps its pad, unlike the shown lines below, which lose it.
        expected += "# " + line.substr(0, line.size() - 2);
      } else if (!line.empty()) {
        // Reached only by lines that start with the pad, so the offset is within the line.
        expected += line.substr(indent);
      }
      expected += '\n';
    }
    // The loop ended each line with a line feed, and expansion drops the last one.
    expected.pop_back();
    EXPECT_EQ(expand_ok(file), expected) << "indent " << indent;
  }
}

TEST(ExpandFile, DenselyMarkedLines) {
  // With no common indentation the second pass copies the runs between the
  // lines the first pass marked; a record that grows too large ends early,
  // and from there every line is taken again. Each file starts at column 0
  // and has long stretches of lines that are all recorded (starting with a
  // no-break space, CR LF, hidden), before, after or between shown ones,
  // small or large.
  struct Stretch {
    std::string line;  // one line of the stretch, without its line feed
    std::string shown;
    std::size_t count;
  };
  const auto tab = [](std::size_t n) { return Stretch{"\u00a0x;", "\u00a0x;", n}; };
  const auto crlf = [](std::size_t n) { return Stretch{"y = 1;\r", "y = 1;", n}; };
  const auto plain = [](std::size_t n) { return Stretch{"z();", "z();", n}; };
  const auto hidden = [](std::size_t n) { return Stretch{"h //", "# h ", n}; };
  // Apart from the CR LF kind, the sample lines take 5 bytes with their line feed (a no-break
  // space is two bytes), so this many of them fill about `large` bytes, or 24 chunks, in one
  // stretch.
  const std::size_t big = large / 5;  // lines for a file of many reads
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
  };
  const std::vector<Case> cases = {
      {"small, record ends in the recorded stretch", {plain(1), tab(5000), plain(5000)}},
      {"small, recorded after shown lines", {plain(20000), crlf(20000), plain(3)}},
      {"large, record ends early", {plain(1), tab(big), plain(big)}},
      {"large, record ends late", {plain(big), crlf(big)}},
      {"large, recorded, shown, recorded", {hidden(500), plain(big), tab(big / 2)}},
  };
  for (const auto& c : cases) {
    std::string file;
    std::string expected;
    for (const Stretch& s : c.stretches) {
      for (std::size_t i = 0; i < s.count; ++i) {
        file += s.line + "\n";
        expected += s.shown + "\n";
      }
    }
    // A block around the last lines, and an unterminated last line.
    file += "//{\na\n//}\nend";
    expected += "# \n# a\n# \nend";
    EXPECT_EQ(expand_ok(file), expected) << c.name;
  }
}

TEST(ExpandFile, Messages) {
  TempDir dir;
  EXPECT_EQ(expand_file(dir.str() + "/missing.rs", "missing.rs", at).error().message(),
            "I/O error (file missing.rs) " + test_support::no_such_file());
  // A directory fails as an I/O error with the caller's span. The empty display name is printed as
  // it is, giving "(file )", and is not replaced by the path.
  const Result<std::string> directory = expand_file(dir.str(), "", at);
  EXPECT_EQ(directory.error().message(),
            "I/O error (file ) " + test_support::a_directory());
  EXPECT_EQ(directory.error().span(), at);
  // The lengths are spelled out because a string built from a plain literal stops at its first
  // NUL. The name is 3 bytes and the whole message 79, with the NUL itself kept in it.
  EXPECT_EQ(
      expand_file(std::string("a\0b", 3), std::string("a\0b", 3), at).error().message(),
      std::string("I/O error (file a\0b) could not open: file name contained an "
                  "unexpected NUL byte",
                  79));
  // One sample for each way UTF-8 can fail: a byte that never occurs in it, an overlong form of
  // '/', a surrogate, a code point above U+10FFFF, and a character cut off by the end of the file.
  // The last can only be noticed once reading has finished.
  for (const std::string bad : {"ok\n\xff\n", "ok\n\xc0\xaf\n", "ok\n\xed\xa0\x80",
                                "ok\n\xf4\x90\x80\x80", "ok\n\xe2\x82"}) {
    EXPECT_EQ(expand_bytes(bad).error().message(),
              "I/O error (file f.rs) read failed: stream did not contain valid UTF-8")
        << ::testing::PrintToString(bad);
  }
}

TEST(OsErrorText, XsiDescriptionAndNumber) {
#if defined(_WIN32)
  // The system's own message: platform_test compares it with FormatMessageW.
  const std::string text(os_error_text(2).view());
  EXPECT_TRUE(text.size() > 13 && text.ends_with(". (os error 2)")) << text;
#else
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  // A number the system has no text for still gives a full message, with the sign kept in both
  // places.
  EXPECT_EQ(os_error_text(-3), "Unknown error -3 (os error -3)");
#endif
}

// An absolute second path replaces the directory. Otherwise one separator goes between the two
// unless the directory is empty or already ends in one; an empty second path still gets it, so
// "/pkg" becomes "/pkg/".
TEST(JoinPath, Rules) {
  EXPECT_EQ(join_path("/pkg", "a.rs"), "/pkg/a.rs");
  EXPECT_EQ(join_path("/pkg/", "a.rs"), "/pkg/a.rs");
  EXPECT_EQ(join_path("", "a.rs"), "a.rs");
  EXPECT_EQ(join_path("/pkg", ""), "/pkg/");
  EXPECT_EQ(join_path("/pkg/", ""), "/pkg/");
  EXPECT_EQ(join_path("/pkg", "/abs.rs"), "/abs.rs");
  EXPECT_EQ(join_path("", "/abs.rs"), "/abs.rs");
#if defined(_WIN32)
  // Cargo gives the directory with backslashes; a literal may use either.
  EXPECT_EQ(join_path("C:\\pkg", "a.rs"), "C:\\pkg\\a.rs");
  EXPECT_EQ(join_path("C:\\pkg\\", "ex/a.rs"), "C:\\pkg\\ex/a.rs");
  EXPECT_EQ(join_path("C:\\pkg", "D:\\abs.rs"), "D:\\abs.rs");
  EXPECT_EQ(join_path("C:\\pkg", "d:/abs.rs"), "d:/abs.rs");
  EXPECT_EQ(join_path("C:\\pkg", "\\\\server\\share\\a.rs"), "\\\\server\\share\\a.rs");
#endif
}

TEST(TrackablePath, NoNulAndUtf8Only) {
  EXPECT_TRUE(is_trackable_path("/pkg/a.rs"));
  EXPECT_TRUE(is_trackable_path("/pkg/\u00e9.rs"));
  // The explicit length of 8 keeps the NUL and the b after it; without it the string would end at
  // "/pkg/a" and be accepted.
  EXPECT_FALSE(is_trackable_path(std::string("/pkg/a\0b", 8)));
  EXPECT_FALSE(is_trackable_path("/pkg/\xff.rs"));
}

// The size the text is allocated with is the size it is written with: the
// two come from one layout, and any drift would write past the buffer.
TEST(Layout, ComputedSizeIsTheWrittenSize) {
  const std::vector<std::vector<std::string>> files = {
      {},
      {""},
      {"", ""},
      {"\t\tdeep", "x //", "# y", ""},
      {"    a", "  ", "        ", "\t", "      b //", "    c"},
      {"  //{", "    hidden", "//}", "  \u3000 x", "#", "  ## z"},
      {"        ", "\t\t", "  "},  // blank lines only: nothing sets a minimum
      {"  a", "\t", " ", "   "},   // blanks under, at and over the minimum
      {"\t\ta", "\t\t\t", " \t b", "  \t\t", "\t"},  // tabs the cut takes or splits
      {"\t\t", "\t a", "  \t\t b"},  // tabs in blank lines before the minimum is set
      // a minimum that reaches a tab too far right to be counted at once
      {std::string(130, ' ') + "\tx", std::string(131, ' ') + "\t", std::string(140, ' ') + "y"},
  };
  for (const auto& lines : files) {
    // The classifier remembers whether a hidden block is open, as the file starting with "  //{"
    // needs, so each pass over the lines starts with a fresh one.
    detail::Classifier first;
    detail::OutputSize size;
    for (const std::string& line : lines)
      ASSERT_TRUE(size.add(detail::layout_of(first.classify(line))));
    std::size_t bytes = size.bytes();
    // The minimum is known only after the last line, so the running total cannot always be settled
    // in one pass. When it is not exact, the lines are counted again with the final minimum given
    // from the start.
    if (!size.exact()) {
      detail::Classifier again;
      detail::OutputSize count(size.min_indent());
      for (const std::string& line : lines)
        ASSERT_TRUE(count.add(detail::layout_of(again.classify(line))));
      bytes = count.bytes();
    }
    // The 64 spare bytes leave room for a text longer than computed, so a small drift shows up as
    // a failed comparison below instead of a write past the string.
    std::string out(bytes + 64, '?');
    detail::Classifier second;
    char* p = out.data();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Line feeds go between lines, not after them: {"", ""} is 1 byte, while {} and {""} are
      // both 0. The computed size has to count them the same way.
      if (i != 0) *p++ = '\n';
      p = detail::write_line(p, detail::layout_of(second.classify(lines[i])),
                             size.min_indent());
    }
    EXPECT_EQ(static_cast<std::size_t>(p - out.data()), bytes)
        << ::testing::PrintToString(lines);
  }
}

TEST(Layout, CutsTheIndentationAndEscapesHashLines) {
  std::string out(64, '\0');
  // Skips the classifier and states visibility directly, so a single line is tested with any cut.
  // write_line returns the end of what it wrote and the result is copied from there, so leftovers
  // of an earlier call in the shared buffer do not matter.
  const auto written = [&](std::string_view text, bool visible, std::size_t min) {
    char* end = detail::write_line(out.data(), detail::layout_of({text, visible}), min);
    return std::string(out.data(), end);
  };
  EXPECT_EQ(written("\t\tdeep", true, 0), "\t\tdeep");
  EXPECT_EQ(written("\t\tdeep", true, 4), "\tdeep");
  // The cut takes 2 of the first tab's 4 columns; the other 2 become spaces, and the second tab
  // stays a tab.
  EXPECT_EQ(written("\t\tdeep", true, 2), "  \tdeep");
  EXPECT_EQ(written("  \u00a0x\t ", true, 2), "\u00a0x\t ");
  // The cut of 4 has no effect on a hidden line: "# " is followed by its own two spaces.
  EXPECT_EQ(written("  x", false, 4), "#   x");
  EXPECT_EQ(written("# y", true, 0), "## y");
  EXPECT_EQ(written("  #", true, 0), "  ##");
  EXPECT_EQ(written("\t#", true, 4), "##");
  // A hash followed by a bracket is an attribute and not a hidden line to rustdoc, so it gets no
  // escape.
  EXPECT_EQ(written("#[x]", true, 0), "#[x]");
  EXPECT_EQ(written("   ", true, 1), "  ");  // a blank line keeps what is over the cut
  EXPECT_EQ(written(" \t", true, 8), "");     // and loses no more than it has
}

}  // namespace
}  // namespace include_doctest
