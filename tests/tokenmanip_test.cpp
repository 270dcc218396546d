// parse_literal and compile_error through the native host, on literals
// written as Rust source.

#include "include_doctest/detail/literal.hpp"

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
    Result<detail::String> r = tokenmanip::parse_literal(h, literal);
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
    const native::TokenStream out = tokenmanip::compile_error(h, c.error);
    ASSERT_EQ(out.trees.size(), 3u);

    const auto* ident = std::get_if<native::Ident>(&out.trees[0].node);
    ASSERT_NE(ident, nullptr);
    EXPECT_EQ(ident->name, "compile_error");
    EXPECT_FALSE(ident->raw);

    const auto* bang = std::get_if<native::Punct>(&out.trees[1].node);
    ASSERT_NE(bang, nullptr);
    EXPECT_EQ(bang->ch, '!');
    EXPECT_EQ(bang->spacing, Spacing::joint);

    const auto* group = std::get_if<native::Group>(&out.trees[2].node);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->delimiter, Delimiter::parenthesis);
    ASSERT_EQ(group->stream.trees.size(), 1u);
    const auto* literal = std::get_if<native::Literal>(&group->stream.trees[0].node);
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(native::string_value(literal->text), message);

    // Every token at the error's span, so the compiler points at the
    // offending token and not at the whole invocation.
    EXPECT_EQ(ident->span, c.span) << message;
    EXPECT_EQ(bang->span, c.span) << message;
    EXPECT_EQ(group->span, c.span) << message;
    EXPECT_EQ(literal->span, c.span) << message;
  }
  // Printed as the compiler prints tokens a macro made: a made identifier
  // is alone, the joint "!" is not.
  EXPECT_EQ(native::print(tokenmanip::compile_error(
                h, Error::new_static("not a string literal", at))),
            "compile_error !(\"not a string literal\")");
}

}  // namespace
}  // namespace include_doctest
