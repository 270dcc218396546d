// The macro end to end through the native host: argument text in, one
// string literal or a compile error with its span out.

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>  // SetEnvironmentVariableA
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"
#include "os_errors.hpp"
#include "rustc/idt1.h"
#include "temp_dir.hpp"

namespace include_doctest {
namespace {

using native::ByteRange;
using test_support::a_directory;
using test_support::no_such_file;
using test_support::TempDir;

// Sets or, given nullptr, removes an environment variable. On Windows the
// process environment itself, which the native host reads there: the C
// library's copy cannot hold an empty value.
void set_env(const char* name, const char* value) {
#if defined(_WIN32)
  ::SetEnvironmentVariableA(name, value);
#else
  // The final 1 lets setenv replace an existing value. An empty string also takes this branch and
  // leaves the variable set but empty, which the host does not treat as absent.
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
#endif
}

// CARGO_MANIFEST_DIR for one test, restored afterwards.
class ManifestDir {
 public:
  explicit ManifestDir(const char* value) {
    // Copied before set_env runs, because the pointer from getenv may not keep the old value once
    // the variable changes.
    if (const char* old = std::getenv(name)) saved_ = old;
    set_env(name, value);
  }
  // A variable that was absent is removed again instead of being left empty, since nullptr goes to
  // set_env when nothing was saved.
  ~ManifestDir() { set_env(name, saved_ ? saved_->c_str() : nullptr); }
  ManifestDir(const ManifestDir&) = delete;
  ManifestDir& operator=(const ManifestDir&) = delete;

 private:
  static constexpr const char* name = "CARGO_MANIFEST_DIR";
  std::optional<std::string> saved_;
};

// Expected when a failure belongs to no part of the argument, as with an unset variable or an
// argument without tokens.
constexpr std::optional<ByteRange> call_site = std::nullopt;
// Byte offsets into the argument, end exclusive: the two letters of `ok` are bytes(0, 2).
ByteRange bytes(std::size_t begin, std::size_t end) { return {begin, end}; }

TEST(Macro, EveryFailureWithItsSpan) {
  TempDir dir;
  (void)dir.write("ok.rs", "fine\n");
  (void)dir.write("bad.rs", "fine\n\xff\n");
  std::filesystem::create_directory(test_support::utf8_path(dir.path("sub")));
  struct Case {
    std::string arg;
    std::string message;
    std::optional<ByteRange> range;
  };
  // A span covers the offending token without the blanks around it: in ` r#"ok.rs"#` the literal
  // starts after one space and is 10 bytes long, hence 1 to 11. A suffix belongs to its literal,
  // so `"ok.rs"x` takes 8 bytes. The empty path joins to the manifest directory itself, so it
  // fails as a directory and not as a missing file.
  const std::vector<Case> cases = {
      {"", "expected filename, found empty parameter list", call_site},
      {"  /* only a comment */ ", "expected filename, found empty parameter list",
       call_site},
      {"ok", "expected literal, found \"ok\"", bytes(0, 2)},
      {"r#type", "expected literal, found \"r#type\"", bytes(0, 6)},
      {"- \"ok.rs\"", "expected literal, found \"-\"", bytes(0, 1)},
      {"(\"ok.rs\")", "expected literal, found \"(\"ok.rs\")\"", bytes(0, 9)},
      {" r#\"ok.rs\"#", "not a string literal", bytes(1, 11)},
      {"b\"ok.rs\"", "not a string literal", bytes(0, 8)},
      {"\"ok.rs\"x", "not a string literal", bytes(0, 8)},
      {"1", "not a string literal", bytes(0, 1)},
      {"\"o\\tk.rs\"", "escape sequences are unsupported", bytes(0, 9)},
      {"\"missing.rs\"", "I/O error (file missing.rs) " + no_such_file(), bytes(0, 12)},
      {"\"sub\"", "I/O error (file sub) " + a_directory(), bytes(0, 5)},
      {"\"\"", "I/O error (file ) " + a_directory(), bytes(0, 2)},
      {"\"bad.rs\"",
       "I/O error (file bad.rs) read failed: stream did not contain valid UTF-8",
       bytes(0, 8)},
  };
  const ManifestDir env(dir.str().c_str());
  for (const auto& c : cases) {
    const native::ArgumentExpansion e = native::expand_argument(c.arg);
    // ASSERT and not EXPECT, because the next lines read error(), which is there only when no text
    // came back.
    ASSERT_FALSE(e.text.has_value()) << c.arg;
    EXPECT_EQ(e.text.error().message, c.message) << c.arg;
    EXPECT_EQ(e.text.error().range, c.range) << c.arg;
  }
}

// What may follow the path: `,` and a region literal, each with an optional
// trailing `,`; anything else is an error at its first token.
TEST(Macro, RegionArgument) {
  TempDir dir;
  (void)dir.write("f.rs",
                  "fn main() {\n    // region: r\n    x();\n    // endregion\n}\n");
  // With no region asked for, the marker lines are hidden by a leading `# ` and the rest is shown.
  // Some shown lines have no indent, so `x();` keeps its four spaces. The file's last newline is
  // dropped.
  const std::string whole =
      "fn main() {\n#     // region: r\n    x();\n#     // endregion\n}";
  // With the region chosen, only `x();` is shown. Indent is measured on the shown lines alone, so
  // its four spaces go, while hidden lines get `# ` in front and keep their own indent.
  const std::string region =
      "# fn main() {\n#     // region: r\nx();\n#     // endregion\n# }";
  struct Case {
    std::string arg;
    std::string text;  // or the message
    // No range in this table means that the expansion succeeds and `text` is its result. A failure
    // at the call site therefore cannot be written as a row here.
    std::optional<ByteRange> range = std::nullopt;
  };
  const std::string after_path =
      "expected `,` and a region name, or nothing, after the path, found ";
  const std::string after_comma =
      "expected a region name, a string literal, after `,`, found ";
  const std::string after_region =
      "expected nothing after the region name but a `,`, found ";
  // The path literal `"f.rs"` takes bytes 0 to 6, and the other offsets follow from it: in
  // `"f.rs", "r" x` the comma is byte 6, the region literal 8 to 11 and the stray `x` 12 to 13.
  const std::vector<Case> cases = {
      {"\"f.rs\"", whole},
      {"\"f.rs\",", whole},
      {"\"f.rs\", \"r\"", region},
      {"\"f.rs\" , \"r\" ,", region},
      {"\"f.rs\",r\"r\",", region},
      {"\"f.rs\" \"r\"", after_path + "\"\"r\"\"", bytes(7, 10)},
      {"\"f.rs\"; x", after_path + "\";\"", bytes(6, 7)},
      {"\"f.rs\" (\"r\")", after_path + "\"(\"r\")\"", bytes(7, 12)},
      {"\"f.rs\", r", after_comma + "\"r\"", bytes(8, 9)},
      {"\"f.rs\",,", after_comma + "\",\"", bytes(7, 8)},
      {"\"f.rs\", (\"r\")", after_comma + "\"(\"r\")\"", bytes(8, 13)},
      {"\"f.rs\", 1", "not a string literal", bytes(8, 9)},
      {"\"f.rs\", b\"r\"", "not a string literal", bytes(8, 12)},
      {"\"f.rs\", \"\\x72\"", "escape sequences are unsupported", bytes(8, 14)},
      {"\"f.rs\", \"r\" x", after_region + "\"x\"", bytes(12, 13)},
      {"\"f.rs\", \"r\", x", after_region + "\"x\"", bytes(13, 14)},
      {"\"f.rs\", \"r\", ,", after_region + "\",\"", bytes(13, 14)},
      {"\"f.rs\", \"r\" \"s\"", after_region + "\"\"s\"\"", bytes(12, 15)},
      {"\"f.rs\", \"nope\"", "no region `nope` in f.rs; its regions: `r`", bytes(8, 14)},
      // The argument is read whole first; then the file, then the region.
      {"\"missing.rs\", x", after_comma + "\"x\"", bytes(14, 15)},
      {"\"missing.rs\", \"r\"", "I/O error (file missing.rs) " + no_such_file(),
       bytes(0, 12)},
  };
  const ManifestDir env(dir.str().c_str());
  for (const auto& c : cases) {
    const native::ArgumentExpansion e = native::expand_argument(c.arg);
    if (!c.range) {
      // If a row meant to succeed fails, its error message is compared instead, so the report
      // shows the cause and no missing value is dereferenced.
      EXPECT_EQ(e.text ? *e.text : e.text.error().message, c.text) << c.arg;
      continue;
    }
    ASSERT_FALSE(e.text.has_value()) << c.arg;
    EXPECT_EQ(e.text.error().message, c.text) << c.arg;
    EXPECT_EQ(e.text.error().range, c.range) << c.arg;
  }
}

TEST(Macro, ManifestDirAndJoining) {
  TempDir dir;
  const std::string file = dir.write("a.rs", "    x\n");
  {
    // Lives only in this block, so the earlier value is back before `set` is made further down.
    const ManifestDir unset(nullptr);
    const native::ArgumentExpansion e = native::expand_argument("\"a.rs\"");
    EXPECT_EQ(e.text.error().message,
              "the CARGO_MANIFEST_DIR environment variable is not set");
    EXPECT_EQ(e.text.error().range, call_site);
    // An absolute path never needs the variable. Raw, for Windows' backslashes.
    EXPECT_EQ(*native::expand_argument("r\"" + file + "\"").text, "x");
  }
  // The slash at the end must not be doubled by the join: the tracked path is this string followed
  // directly by `a.rs`.
  const std::string with_slash = dir.str() + "/";
  const ManifestDir set(with_slash.c_str());
  const native::ArgumentExpansion e = native::expand_argument("\"a.rs\" ,");
  EXPECT_EQ(*e.text, "x");
  EXPECT_EQ(e.tracked_paths, std::vector<std::string>{with_slash + "a.rs"});
  // A file that is not there yet is declared all the same, so creating it
  // rebuilds.
  EXPECT_EQ(native::expand_argument("r\"later.rs\"").tracked_paths,
            std::vector<std::string>{dir.str() + "/later.rs"});
}

TEST(Macro, ReturnsOneLiteralOrACompileError) {
  TempDir dir;
  (void)dir.write("a.rs", "\"q\" \\ //\n\tx");
  const ManifestDir env(dir.str().c_str());
  native::NativeHost host;

  Result<native::TokenStream> ok = native::lex(host, "\"a.rs\"");
  ASSERT_TRUE(ok.has_value());
  const native::TokenStream out = native::run_macro(host, *ok);
  ASSERT_EQ(out.trees.size(), 1u);
  ASSERT_EQ(out.trees[0].kind(), TokenKind::literal);
  // The first line of the file ends in `//`, which hides it: the marker goes, the blank before it
  // stays and `# ` is put in front. The tab before `x` is removed as indent. string_value undoes
  // the escaping, so the quotes and the backslash compare as they stand in the file.
  EXPECT_EQ(native::string_value(host.to_string(out.trees[0])), "# \"q\" \\ \nx");

  Result<native::TokenStream> bad = native::lex(host, "  nope");
  ASSERT_TRUE(bad.has_value());
  const native::TokenStream err = native::run_macro(host, *bad);
  EXPECT_EQ(native::print(err),
            "compile_error !(\"expected literal, found \\\"nope\\\"\")");
  // Each top-level token of the error carries the span of `nope`, which starts at 2 because of the
  // two blanks before it.
  for (const auto& tree : err.trees) EXPECT_EQ(host.range(tree.span()), bytes(2, 6));
}

// What a macro_rules! wrapper hands over: the argument inside invisible
// groups, one per level of wrapping, each with a span of its own.
TEST(Macro, InvisibleGroupsHoldingOneTreeAreLookedThrough) {
  TempDir dir;
  (void)dir.write("ok.rs", "  fine\n");
  const ManifestDir env(dir.str().c_str());
  native::NativeHost host;
  // ASSERT returns without a value and so cannot stand in a lambda that returns one. After a
  // failed lex the test goes on with an empty stream.
  const auto lexed = [&](std::string_view source) {
    Result<native::TokenStream> s = native::lex(host, source);
    EXPECT_TRUE(s.has_value()) << source;
    return s ? *s : native::TokenStream{};
  };
  // Lies beyond the end of each source lexed below, so `@100-101` in an outcome can come only from
  // a wrapper group.
  const Span group_span = host.new_span(bytes(100, 101));
  const auto wrapped = [&](native::TokenStream inner, Delimiter d, int levels) {
    // Each round puts the stream so far into a new group, and that group becomes the one tree of
    // the next stream. The group's contents may still be empty or hold several trees.
    for (int i = 0; i < levels; ++i) {
      native::TokenStream outer;
      outer.trees.push_back(
          native::TokenTree{native::Group{d, std::move(inner), group_span}, false});
      inner = std::move(outer);
    }
    return inner;
  };
  const auto expand = [&](const native::TokenStream& input) {
    const native::ArgumentExpansion out = native::expand_tokens(host, input);
    if (!out.text) {
      const std::optional<ByteRange> r = out.text.error().range;
      return out.text.error().message + " @" +
             (r ? std::to_string(r->begin) + "-" + std::to_string(r->end) : "call site");
    }
    return *out.text;
  };
  // Each piece was lexed by itself from offset 0 and keeps those spans here. That is why a region
  // literal `"r"` in third place is still reported at 0-3.
  const auto joined = [](std::vector<native::TokenStream> parts) {
    native::TokenStream all;
    for (native::TokenStream& p : parts)
      for (native::TokenTree& t : p.trees) all.trees.push_back(std::move(t));
    return all;
  };
  struct Case {
    const char* name;
    native::TokenStream input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one level", wrapped(lexed("\"ok.rs\""), Delimiter::none, 1), "fine"},
      {"three levels", wrapped(lexed("\"ok.rs\""), Delimiter::none, 3), "fine"},
      {"the literal keeps its own span",
       wrapped(lexed("\"missing.rs\""), Delimiter::none, 2),
       "I/O error (file missing.rs) " + no_such_file() + " @0-12"},
      {"a non-literal inside is reported at itself",
       wrapped(lexed("ident"), Delimiter::none, 2),
       "expected literal, found \"ident\" @0-5"},
      {"two trees: the group is the argument",
       wrapped(lexed("\"ok.rs\" x"), Delimiter::none, 1),
       "expected literal, found \"\"ok.rs\" x\" @100-101"},
      {"empty invisible group", wrapped({}, Delimiter::none, 1),
       "expected literal, found \"\" @100-101"},
      {"parentheses are not looked through",
       wrapped(lexed("\"ok.rs\""), Delimiter::parenthesis, 1),
       "expected literal, found \"(\"ok.rs\")\" @100-101"},
      {"a wrapped region literal keeps its own span",
       joined({wrapped(lexed("\"ok.rs\""), Delimiter::none, 1), lexed(","),
               wrapped(lexed("\"r\""), Delimiter::none, 2)}),
       "no region `r` in ok.rs, which has no regions @0-3"},
      {"a wrapped non-literal region",
       joined({lexed("\"ok.rs\","), wrapped(lexed("r"), Delimiter::none, 1)}),
       "expected a region name, a string literal, after `,`, found \"r\" @0-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.input), c.expected) << c.name;
}

TEST(Macro, ManifestDirIsRawBytesAndEmptyIsSet) {
  TempDir dir;
  (void)dir.write("a.rs", "x");
  {
    // Empty is a value: the path stays relative to the current directory.
    const ManifestDir empty("");
    // `a.rs` was written to the temporary directory, so not finding it shows that the lookup went
    // elsewhere. This needs a current directory that has no `a.rs` of its own.
    EXPECT_EQ(native::expand_argument("\"a.rs\"").text.error().message,
              "I/O error (file a.rs) " + no_such_file());
  }
#if defined(_WIN32)
  // GTEST_SKIP returns from the test at this point, but the check of the empty value has run by
  // then.
  GTEST_SKIP() << "raw bytes: Windows keeps its environment as UTF-16, so a "
                  "variable cannot hold bytes that are not text";
#endif
  const std::string raw = dir.str() + "/\xff";
  const ManifestDir set(raw.c_str());
  const native::ArgumentExpansion e = native::expand_argument("\"a.rs\"");
  // The directory ending in 0xff is not created, so the open fails. The message names the path as
  // the argument gives it, not the joined one.
  EXPECT_EQ(
      e.text.error().message,
      "I/O error (file a.rs) could not open: No such file or directory (os error 2)");
  // Not UTF-8: the compiler could not be told about it.
  EXPECT_TRUE(e.tracked_paths.empty());
}

// The C entry on records no host would send: each is refused with a message
// at the call site (or, for another version, a status), never read past.
TEST(Entry, MalformedRecordsAndAnotherVersion) {
  TempDir dir;
  (void)dir.write("ok.rs", "fine\n");
  const std::string dir_text = dir.str();
  constexpr std::uint32_t literal = IDT1_KIND_LITERAL;
  constexpr std::uint32_t group = IDT1_KIND_GROUP;
  constexpr std::uint32_t none = IDT1_DELIMITER_NONE;
  const std::string text = "\"ok.rs\"";
  const auto len = static_cast<std::uint32_t>(text.size());
  struct Case {
    const char* name;
    std::vector<idt1_token> records;
    std::string outcome;  // the literal's value, or "error: MESSAGE @SPAN"
  };
  const std::string bad =
      "error: internal error in include_doctest: malformed token record ";
  // A group's last number says how many records it holds, so 2 with a single record after it runs
  // past the stream. A text is an offset and a length into the 7 bytes of `"ok.rs"`: offset 1 with
  // length 7 ends at 8, one too far. The number in the message is the index of the bad record, and
  // `@0` is the call site.
  const std::vector<Case> cases = {
      {"a well-formed literal", {{literal, 0, 0, 1, 0, len, 0}}, "fine"},
      {"inside an invisible group",
       {{group, none, 0, 1, 0, 0, 1}, {literal, 0, 0, 2, 0, len, 0}},
       "fine"},
      {"an unknown kind", {{IDT1_KIND_STRING, 0, 0, 1, 0, len, 0}}, bad + "0 @0"},
      {"text past the buffer", {{literal, 0, 0, 1, 1, len, 0}}, bad + "0 @0"},
      {"a group past its stream",
       {{group, none, 0, 1, 0, 0, 2}, {literal, 0, 0, 2, 0, len, 0}},
       bad + "0 @0"},
      {"an unknown delimiter",
       {{group, 7, 0, 1, 0, 0, 1}, {literal, 0, 0, 2, 0, len, 0}},
       bad + "0 @0"},
      {"a bad record inside a group",
       {{group, none, 0, 1, 0, 0, 1}, {literal, 0, 0, 2, 0, len + 1, 0}},
       bad + "1 @0"},
  };
  for (const Case& c : cases) {
    idt1_token* out = nullptr;
    std::size_t count = 0;
    char* out_text = nullptr;
    std::size_t out_len = 0;
    // A malformed record still returns IDT1_OK, because its error travels in the answer as a
    // compile error and not in the status.
    ASSERT_EQ(idt1_expand(IDT1_VERSION, c.records.data(), c.records.size(), text.data(),
                          text.size(), dir_text.data(), dir_text.size(), &out, &count,
                          &out_text, &out_len),
              IDT1_OK)
        << c.name;
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out_text, nullptr);
    // A view into the buffer that idt1_free releases, so text_of hands out copies and `got` stays
    // valid afterwards.
    const std::string_view answer(out_text, out_len);
    const auto text_of = [&](const idt1_token& t) {
      return std::string(answer.substr(t.text, t.len));
    };
    // Stays empty if the answer has neither of the two shapes below, and the comparison then
    // fails.
    std::string got;
    // Declarations first, then the expansion.
    std::size_t i = 0;
    while (i < count && (out[i].kind == IDT1_KIND_PATH || out[i].kind == IDT1_KIND_ENV))
      ++i;
    if (count - i == 1 && out[i].kind == IDT1_KIND_STRING) {
      got = text_of(out[i]);
    } else if (count - i == 4 && out[i].kind == IDT1_KIND_IDENT) {
      // The compile error lies flat in four records: the identifier, the `!`, the group and the
      // message inside it. The message is therefore three after the first.
      got = "error: " + text_of(out[i + 3]) + " @" + std::to_string(out[i].span);
    }
    EXPECT_EQ(got, c.outcome) << c.name;
    idt1_free(out, out_text);
  }

  // Another version: nothing is read, nothing is answered.
  idt1_token* out = nullptr;
  std::size_t count = 0;
  char* out_text = nullptr;
  std::size_t out_len = 0;
  // Null pointers go in with counts of 1, so the version has to be checked before a record or a
  // text byte is touched.
  EXPECT_EQ(idt1_expand(IDT1_VERSION + 1, nullptr, 1, nullptr, 1, nullptr, 0, &out,
                        &count, &out_text, &out_len),
            IDT1_ERROR_VERSION);
  EXPECT_EQ(out, nullptr);
}

// The glue's copy of the codes (rust/abi.rs) against the header: the layout
// is checked where it is compiled, the numbers here, where a code changed
// on one side only would misread every record without failing a build.
TEST(Entry, TheGluesCodesAreTheHeaders) {
  // Two steps up from this source file and then into `rust`. The path the compiler put in __FILE__
  // must still resolve when the test runs.
  const std::filesystem::path glue =
      std::filesystem::path(__FILE__).parent_path().parent_path() / "rust" / "abi.rs";
  const std::string source = include_doctest::test_support::slurp(glue);
  ASSERT_FALSE(source.empty()) << "no " << glue.string() << " beside the tests";
  std::map<std::string, long> codes;
  // Finds only u32 and i32 constants written as plain decimal numbers. One written in hex would
  // not match, would be absent from the map and would fail the comparison.
  const std::regex code(R"(const ([A-Z_]+): [iu]32 = (-?[0-9]+);)");
  for (std::sregex_iterator m(source.begin(), source.end(), code), end; m != end; ++m)
    codes[(*m)[1]] = std::stol((*m)[2]);
  const std::map<std::string, long> header = {
      {"VERSION", IDT1_VERSION},
      {"OK", IDT1_OK},
      {"ERROR_VERSION", IDT1_ERROR_VERSION},
      {"KIND_GROUP", IDT1_KIND_GROUP},
      {"KIND_IDENT", IDT1_KIND_IDENT},
      {"KIND_PUNCT", IDT1_KIND_PUNCT},
      {"KIND_LITERAL", IDT1_KIND_LITERAL},
      {"KIND_STRING", IDT1_KIND_STRING},
      {"KIND_PATH", IDT1_KIND_PATH},
      {"KIND_ENV", IDT1_KIND_ENV},
  };
  // Whole maps are compared, so a constant of this form found in the glue but not listed above
  // fails as well as a changed number.
  EXPECT_EQ(codes, header);
  // A search for the literal text of the layout check, so even a change of spacing in that Rust
  // line fails here.
  EXPECT_NE(source.find("size_of::<Token>() == " + std::to_string(IDT1_TOKEN_SIZE) +
                        " && std::mem::align_of::<Token>() == " +
                        std::to_string(IDT1_TOKEN_ALIGN)),
            std::string::npos);
  // The delimiters in the order of their codes.
  const std::regex delimiters(
      R"(DELIMITERS[^=]*=\s*\[\s*Delimiter::Parenthesis,\s*Delimiter::Brace,)"
      R"(\s*Delimiter::Bracket,\s*Delimiter::None,?\s*\])");
  // And what rust/lib.rs writes as it is: spacing Alone then Joint, span 0
  // the call site.
  static_assert(IDT1_DELIMITER_PARENTHESIS == 0 && IDT1_DELIMITER_BRACE == 1 &&
                IDT1_DELIMITER_BRACKET == 2 && IDT1_DELIMITER_NONE == 3 &&
                IDT1_SPACING_ALONE == 0 && IDT1_SPACING_JOINT == 1 &&
                IDT1_CALL_SITE == 0);
  EXPECT_TRUE(std::regex_search(source, delimiters));
}

}  // namespace
}  // namespace include_doctest
