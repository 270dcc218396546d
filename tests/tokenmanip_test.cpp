// parse_literal on literals written as Rust source, and the records of
// compile_error as they cross to the compiler.

#include "rustc/macro.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include_doctest/native.hpp"

namespace include_doctest {
namespace {

using native::ByteRange;
using native::NativeHost;

struct LiteralCase {
  std::string source;   // one literal, as written in Rust
  std::string outcome;  // the path text, or "error: MESSAGE"
};

TEST(ParseLiteral, AcceptsPlainAndHashlessRawStringsOnly) {
  const std::string not_string = "error: not a string literal";
  const std::string escapes = "error: escape sequences are unsupported";
  const std::vector<LiteralCase> cases = {
      {"\"examples/a.rs\"", "examples/a.rs"},
      {"r\"dir\\file.rs\"", "dir\\file.rs"},
      {"r\"\\t\"", "\\t"},
      {"\"\"", ""},
      {"r\"\"", ""},
      {"\"r\"", "r"},
      {"\"\u00e9 \U0001F600.rs\"", "\u00e9 \U0001F600.rs"},
      {"\"two\nlines\"", "two\nlines"},
      {"r\"two\nlines\"", "two\nlines"},
      {"r#\"a.rs\"#", not_string},
      {"r##\"a.rs\"##", not_string},
      {"b\"a.rs\"", not_string},
      {"br\"a.rs\"", not_string},
      {"c\"a.rs\"", not_string},
      {"cr\"a.rs\"", not_string},
      {"\"a.rs\"suffix", not_string},
      {"r\"a.rs\"suffix", not_string},
      {"'c'", not_string},
      {"b'c'", not_string},
      {"42", not_string},
      {"42u8", not_string},
      {"0x1F", not_string},
      {"1.5", not_string},
      {"1e3", not_string},
      {"\"a\\tb\"", escapes},
      {"\"\\\"\"", escapes},
      {"\"\\\\\"", escapes},
      {"\"\\n\"", escapes},
      {"\"\\r\"", escapes},
      {"\"\\0\"", escapes},
      {"\"\\'\"", escapes},
      {"\"\\x41\"", escapes},
      {"\"\\u{41}\"", escapes},
      {"\"a\\\n   b\"", escapes},
  };
  for (const LiteralCase& c : cases) {
    NativeHost h;
    Result<native::TokenStream> lexed = native::lex(h, c.source);
    ASSERT_TRUE(lexed) << c.source << ": " << lexed.error().message();
    ASSERT_EQ(lexed->trees.size(), 1u) << c.source;
    const native::Literal literal = h.as_literal(lexed->trees[0]);
    Result<detail::String> r = parse_literal(literal.text, literal.span);
    if (r) {
      EXPECT_EQ(*r, c.outcome) << c.source;
    } else {
      EXPECT_EQ("error: " + std::string(r.error().message()), c.outcome) << c.source;
      EXPECT_EQ(h.range(r.error().span()), (ByteRange{0, c.source.size()})) << c.source;
    }
  }
}

TEST(CompileError, ThreeTokensAllAtTheErrorsSpan) {
  NativeHost h;
  const Span at = h.new_span({4, 10});
  struct ErrorCase {
    Error error;
    Span span;
  };
  const std::vector<ErrorCase> cases = {
      {Error::new_static("not a string literal", at), at},
      {Error::new_static("expected filename, found empty parameter list", h.call_site()),
       h.call_site()},
      // A message naming a path keeps every character through the literal.
      {Error::new_owned("I/O error (file a\"b\\c\nd\u00e9) could not open: x", at), at},
  };
  for (const ErrorCase& c : cases) {
    const std::string message(c.error.message());
    Answer out;
    compile_error(out, c.error);
    ASSERT_FALSE(out.failed());
    ASSERT_EQ(out.count(), 4u);
    const idt1_token* r = out.records();
    const auto text = [&](const idt1_token& t) {
      return std::string(out.text().substr(t.text, t.len));
    };
    EXPECT_EQ(r[0].kind, IDT1_KIND_IDENT);
    EXPECT_EQ(text(r[0]), "compile_error");
    EXPECT_EQ(r[1].kind, IDT1_KIND_PUNCT);
    EXPECT_EQ(text(r[1]), "!");
    EXPECT_EQ(r[1].spacing, IDT1_SPACING_JOINT);
    // The group holds the one record after it: the message, as a value.
    EXPECT_EQ(r[2].kind, IDT1_KIND_GROUP);
    EXPECT_EQ(r[2].delimiter, IDT1_DELIMITER_PARENTHESIS);
    EXPECT_EQ(r[2].count, 1u);
    EXPECT_EQ(r[3].kind, IDT1_KIND_STRING);
    EXPECT_EQ(text(r[3]), message);

    // Every token at the error's span, so the compiler points at the
    // offending token and not at the whole invocation.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r[i].span, c.span.id) << message;
  }
}

}  // namespace
}  // namespace include_doctest
