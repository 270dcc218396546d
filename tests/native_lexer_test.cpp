// The native host's lexer and printer: tokens, spans, errors, round trips.

#include "include_doctest/native.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace include_doctest::native {
namespace {

using namespace std::string_literals;

// One token per word: kind, text, and the byte range of its span when
// `spans` is set. A group lists its contents between its delimiters.
void describe(const NativeHost& h, const TokenStream& s, bool spans, std::string& out) {
  for (const TokenTree& t : s.trees) {
    // Words are parted by one blank, but none goes at the start or right after an opening
    // parenthesis. This works across nested calls because they append to the same `out`: `(a [b])`
    // becomes `group()(ident:a group[](ident:b))`.
    if (!out.empty() && out.back() != '(') out += ' ';
    switch (t.kind()) {
      case TokenKind::group: {
        const Group& g = std::get<Group>(t.node);
        // Indexed by the enum's value, so the order must stay parenthesis, brace, bracket, none. A
        // new delimiter needs an entry here.
        constexpr const char* names[] = {"()", "{}", "[]", "none"};
        out += "group";
        out += names[static_cast<int>(g.delimiter)];
        // This pair of parentheses is the listing's own and encloses the contents whatever the
        // delimiter, so an empty `()` reads `group()()`.
        out += '(';
        describe(h, g.stream, spans, out);
        out += ')';
        break;
      }
      case TokenKind::ident: {
        const Ident& i = std::get<Ident>(t.node);
        // The name is held without its `r#`, and only the flag tells the two apart: `r#fn` is
        // listed as `raw:fn`.
        out += i.raw ? "raw:" : "ident:";
        out += i.name;
        break;
      }
      case TokenKind::punct: {
        const Punct& p = std::get<Punct>(t.node);
        out += p.spacing == Spacing::joint ? "joint:" : "punct:";
        out += p.ch;
        break;
      }
      case TokenKind::literal:
        out += "lit:";
        out += std::get<Literal>(t.node).text;
        break;
    }
    // Comes after the contents of a group have been written, so the group's own span stands behind
    // its closing parenthesis: `[b]` at byte 3 gives `group[](ident:b@4..5)@3..6`.
    if (spans) {
      const std::optional<ByteRange> r = h.range(t.span());
      out += r ? "@" + std::to_string(r->begin) + ".." + std::to_string(r->end) : "@call";
    }
  }
}

std::string describe(const NativeHost& h, const TokenStream& s, bool spans) {
  std::string out;
  describe(h, s, spans, out);
  return out;
}

// The tokens of `source`, or "error: MESSAGE @begin..end".
std::string lex_to_text(std::string_view source, bool spans = true) {
  NativeHost h;
  Result<TokenStream> r = lex(h, source);
  if (r) return describe(h, *r, spans);
  // The error holds a span and not a range, so it has to be looked up in the same host that lexed
  // the source.
  const std::optional<ByteRange> at = h.range(r.error().span());
  std::string out = "error: " + std::string(r.error().message());
  out +=
      at ? " @" + std::to_string(at->begin) + ".." + std::to_string(at->end) : " @call";
  return out;
}

// Shared by the two Lexer tables and the first Printer table. In the Printer one, `tokens` holds
// the printed text and not a listing.
struct Case {
  std::string source;
  std::string tokens;
};

TEST(Lexer, WellFormedInput) {
  // Offsets count bytes, not characters: U+200E takes three, so in the row with it `a` is at 0 and
  // `b` at 4, and `'é'` spans four bytes. A literal keeps its source text, with quotes, escapes
  // and suffix undecoded. In `1..2` the first dot must not join the number, so the tokens are `1`,
  // a joint dot, a lone dot and `2`.
  const std::vector<Case> cases = {
      {"", ""},
      {" \t\r\n // only a comment\n /* and a block */ ", ""},
      {"a b_c _ r#fn x9",
       "ident:a@0..1 ident:b_c@2..5 ident:_@6..7 raw:fn@8..12 ident:x9@13..15"},
      // Pattern_White_Space separates tokens: U+200E, U+2028, U+0085.
      {"a\u200Eb\u2028c\u0085d", "ident:a@0..1 ident:b@4..5 ident:c@8..9 ident:d@11..12"},
      // Punctuation is joint only when more punctuation follows at once.
      {"+= ->x :: a.b",
       "joint:+@0..1 punct:=@1..2 joint:-@3..4 punct:>@4..5 ident:x@5..6 "
       "joint::@7..8 punct::@8..9 ident:a@10..11 punct:.@11..12 ident:b@12..13"},
      {"+/**/+ -//c\n- !()",
       "punct:+@0..1 punct:+@5..6 punct:-@7..8 punct:-@12..13 "
       "punct:!@14..15 group()()@15..17"},
      {"# $ ? @ ~ ^ % | & * / < ; ,",
       "punct:#@0..1 punct:$@2..3 punct:?@4..5 punct:@@6..7 punct:~@8..9 punct:^@10..11 "
       "punct:%@12..13 punct:|@14..15 punct:&@16..17 punct:*@18..19 punct:/@20..21 "
       "punct:<@22..23 punct:;@24..25 punct:,@26..27"},
      // A lifetime is a joint "'" and an identifier; "&" before it is alone.
      {"&'a 'static 'r#loop '_",
       "punct:&@0..1 joint:'@1..2 ident:a@2..3 joint:'@4..5 "
       "ident:static@5..11 joint:'@12..13 raw:loop@13..19 "
       "joint:'@20..21 ident:_@21..22"},
      {"'a' '\\'' '\\u{10FFFF}' '\u00e9' '\"' b'\\x7f' b'a'x",
       "lit:'a'@0..3 lit:'\\''@4..8 lit:'\\u{10FFFF}'@9..21 lit:'\u00e9'@22..26 "
       "lit:'\"'@27..30 lit:b'\\x7f'@31..38 lit:b'a'x@39..44"},
      {"\"a\\\"b\" \"\\u{1F600}\\x41\\n\\r\\t\\\\\\0\\'\" \"\"",
       "lit:\"a\\\"b\"@0..6 lit:\"\\u{1F600}\\x41\\n\\r\\t\\\\\\0\\'\"@7..34 "
       "lit:\"\"@35..37"},
      {"\"line\ncontinued \\\n   here\" \"cr\r\nlf\"",
       "lit:\"line\ncontinued \\\n   here\"@0..26 lit:\"cr\r\nlf\"@27..35"},
      {"r\"a\\b\" r#\"x\"y\"# r##\"a\"#b\"## r\"\"",
       "lit:r\"a\\b\"@0..6 lit:r#\"x\"y\"#@7..15 "
       "lit:r##\"a\"#b\"##@16..27 lit:r\"\"@28..31"},
      {"b\"a\\xff\" br\"x\\\" c\"\u00e9\\u{1F600}\\xff\" cr#\"z\"# cr\"\"",
       "lit:b\"a\\xff\"@0..8 lit:br\"x\\\"@9..15 lit:c\"\u00e9\\u{1F600}\\xff\"@16..34 "
       "lit:cr#\"z\"#@35..42 lit:cr\"\"@43..47"},
      {"\"a\"suf r\"b\"_x 'c'x", "lit:\"a\"suf@0..6 lit:r\"b\"_x@7..13 lit:'c'x@14..18"},
      {"1u8 1.5e-3f32 0x1Fu32 0b1010 0o777 1_000 1. 1.0 1e10 2.5E+3 0 0_0 0e1 1.0_f64",
       "lit:1u8@0..3 lit:1.5e-3f32@4..13 lit:0x1Fu32@14..21 lit:0b1010@22..28 "
       "lit:0o777@29..34 lit:1_000@35..40 lit:1.@41..43 lit:1.0@44..47 lit:1e10@48..52 "
       "lit:2.5E+3@53..59 lit:0@60..61 lit:0_0@62..65 lit:0e1@66..69 lit:1.0_f64@70..77"},
      // "1." is not a float before "." or an identifier; "0.1" after a dot is.
      {"1..2 1.foo t.0.1 0x1.a",
       "lit:1@0..1 joint:.@1..2 punct:.@2..3 lit:2@3..4 lit:1@5..6 "
       "punct:.@6..7 ident:foo@7..10 ident:t@11..12 punct:.@12..13 "
       "lit:0.1@13..16 lit:0x1@17..20 punct:.@20..21 ident:a@21..22"},
      {"(a [b] {c}) ()",
       "group()(ident:a@1..2 group[](ident:b@4..5)@3..6 "
       "group{}(ident:c@8..9)@7..10)@0..11 group()()@12..14"},
      {"a /* x /* nested */ y */ b // line\nc",
       "ident:a@0..1 ident:b@25..26 ident:c@35..36"},
      // Not doc comments: "////", "/**/", "/***".
      {"//// x\n/**/a/***/b", "ident:a@11..12 ident:b@17..18"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_to_text(c.source), c.tokens) << c.source;
}

TEST(Lexer, MalformedInputFailsAtItsPosition) {
  // Exactly max_nesting levels are still accepted. One more pair around them fails at the first
  // delimiter that goes too deep: with a limit of 256 that is the 257th, at offset 256, hence the
  // span 256..257.
  const std::string deepest =
      std::string(max_nesting, '(') + std::string(max_nesting, ')');
  NativeHost h;
  Result<TokenStream> r = lex(h, deepest);
  ASSERT_TRUE(r);
  EXPECT_EQ(print(*r), deepest);
  EXPECT_EQ(lex_to_text("(" + deepest + ")"),
            "error: delimiters nested more than 256 deep @256..257");

  // What is left open is mostly reported at its opening, not at the end of input: `br##"a"#` lacks
  // one `#`, and its span 0..5 covers the prefix, both hashes and the quote. A bad escape is
  // reported at the escape alone, so `"\x80"` gives 1..5 without the quotes. A wrong closer is
  // reported at itself and names the opener it met: in `{(a]}` that is the `]` at 3. The row
  // ending in `s` makes a std::string of full length, since a plain literal would be cut at its
  // NUL byte.
  const std::vector<Case> cases = {
      {"a \"abc", "error: unterminated string @2..3"},
      {"b\"abc", "error: unterminated byte string @0..2"},
      {"c\"\\\"", "error: unterminated C string @0..2"},
      {"r#\"abc\"", "error: unterminated raw string @0..3"},
      {"br##\"a\"#", "error: unterminated raw byte string @0..5"},
      {"r#", "error: unterminated raw string @0..2"},
      {"r#1", "error: expected `\"` to open the raw string, found `1` @2..3"},
      {"'", "error: unterminated character literal @0..1"},
      {"' /'", "error: unterminated character literal @0..1"},  // "/": a comment, likely
      {"'ab '", "error: unterminated character literal @4..5"},
      {"'\\n", "error: unterminated character literal @0..1"},
      {"b'", "error: unterminated byte literal @0..2"},
      {"''", "error: empty character literal @0..2"},
      {"'ab'", "error: character literal may only contain one codepoint @0..4"},
      {"'\\n\\n'", "error: character literal may only contain one codepoint @0..6"},
      {"b'ab'", "error: byte literal may only contain one byte @0..5"},
      {"'\t'", "error: character constant must be escaped: `\\t` @1..2"},
      {"'''", "error: character constant must be escaped: `'` @1..2"},
      {"'0a", "error: lifetimes cannot start with a number @0..3"},
      {"'a#", "error: prefix `'a` is unknown @0..3"},
      {"'r#self", "error: `self` cannot be a raw lifetime @0..7"},
      {"\"\\q\"", "error: unknown character escape: `q` @1..3"},
      {"'\\\n'", "error: unknown character escape: `\\n` @1..3"},
      {"\"\\x8\"", "error: numeric character escape is too short @1..4"},
      {"\"\\x80\"", "error: out of range hex escape: must be at most \\x7f @1..5"},
      {"\"\\u{D800}\"", "error: invalid unicode character escape @1..9"},
      {"\"\\u{110000}\"", "error: invalid unicode character escape @1..11"},
      {"\"\\u{1234567}\"", "error: overlong unicode escape @1..11"},
      {"\"\\u{}\"", "error: empty unicode escape @1..5"},
      {"\"\\u{_1}\"", "error: invalid start of unicode escape: `_` @4..5"},
      {"\"\\u{1x}\"", "error: invalid character in unicode escape: `x` @5..6"},
      {"\"\\u12\"", "error: incorrect unicode escape sequence: expected `{` @1..3"},
      {"\"\\u{12\"", "error: unterminated unicode escape @1..6"},
      {"b\"\u00e9\"", "error: non-ASCII character in a byte literal @2..4"},
      {"b'\\u{41}'", "error: unicode escape in a byte literal @2..4"},
      {"br\"\u00e9\"", "error: non-ASCII character in a raw byte string @3..5"},
      {"c\"a\\0\"",
       "error: null characters in C string literals are not supported @3..5"},
      {"c\"\\u{0}\"",
       "error: null characters in C string literals are not supported @2..7"},
      {"cr\"\0\""s,
       "error: null characters in C string literals are not supported @3..4"},
      {"\"a\rb\"", "error: bare CR not allowed in a literal, use \\r instead @2..3"},
      {"r\"a\rb\"", "error: bare CR not allowed in a raw string @3..4"},
      {"/* a", "error: unterminated block comment @0..2"},
      {"/* /* */", "error: unterminated block comment @0..2"},
      {"/*/", "error: unterminated block comment @0..2"},
      {"a /// doc", "error: doc comments are not supported @2..5"},
      {"//! doc", "error: doc comments are not supported @0..3"},
      {"/** doc */", "error: doc comments are not supported @0..3"},
      {"/*! doc */", "error: doc comments are not supported @0..3"},
      {"((a)", "error: unclosed delimiter: `(` @0..1"},
      {"a)", "error: unexpected closing delimiter: `)` @1..2"},
      {"{(a]}", "error: mismatched closing delimiter: `]` does not close the `(` @3..4"},
      {"`", "error: unknown start of token: ` @0..1"},
      {"a \\ b", "error: unknown start of token: \\ @2..3"},
      {"\x01", "error: unknown start of token: \\u{1} @0..1"},
      {"\u00e9t\u00e9",
       "error: unsupported character `\u00e9`: identifiers must be ASCII, and other "
       "characters may stand only in literals and comments @0..2"},
      {"a\u00a0b",  // a no-break space is not Pattern_White_Space
       "error: unsupported character `\u00a0`: identifiers must be ASCII, and other "
       "characters may stand only in literals and comments @1..3"},
      {"\"ok\" \xff", "error: invalid UTF-8 @5..6"},
      {"\"\xed\xa0\x80\"", "error: invalid UTF-8 @1..2"},  // a surrogate
      {"foo\"x\"", "error: prefix `foo` is unknown @0..3"},
      {"rb\"x\"", "error: prefix `rb` is unknown @0..2"},
      {"c'a'", "error: prefix `c` is unknown @0..1"},
      {"r#a#", "error: prefix `r#a` is unknown @0..3"},
      {"r#crate", "error: `crate` cannot be a raw identifier @0..7"},
      {"r#_", "error: `_` cannot be a raw identifier @0..3"},
      {"0x", "error: no valid digits found for number @0..2"},
      {"0b_u8", "error: no valid digits found for number @0..5"},
      {"0b102", "error: invalid digit for a base 2 literal @4..5"},
      {"0o78", "error: invalid digit for a base 8 literal @3..4"},
      {"1e", "error: expected at least one digit in exponent @0..2"},
      {"1.5e+f32", "error: expected at least one digit in exponent @0..8"},
      {"0x1.5", "error: hexadecimal float literal is not supported @0..5"},
      {"0b1e3", "error: binary float literal is not supported @0..5"},
  };
  for (const Case& c : cases) EXPECT_EQ(lex_to_text(c.source), c.tokens) << c.source;
}

TEST(Printer, PrintsTheWayTheCompilerDoes) {
  // Blanks of the source matter to the printer, but not everywhere. They vanish just inside
  // parentheses and before `,` and `;`, so `( a , b ; c )` gives `(a, b; c)`, while `(a,b;c)`
  // gains none. Before a parenthesis the word counts: `fn (x)` closes up and `if (a)` does not.
  // The two spellings of `compile_error` therefore print differently.
  const std::vector<Case> cases = {
      {"compile_error ! ( \"m\" )", "compile_error ! (\"m\")"},
      {"compile_error!(\"m\")", "compile_error!(\"m\")"},
      {"( a , b ; c )", "(a, b; c)"},
      {"(a,b;c) -1 - 1", "(a,b;c) -1 - 1"},
      {"{ x } {}", "{ x } {}"},
      {"#[derive(Debug)] f(x) if (a) fn (x) r#if(y)",
       "#[derive(Debug)] f(x) if (a) fn(x) r#if(y)"},
      {"x . y t.0 a::b a :: b 'a &'b & 'c", "x.y t.0 a::b a :: b 'a &'b & 'c"},
      {"\"s\" 'c' 1u8 r#\"r\"#", "\"s\" 'c' 1u8 r#\"r\"#"},
  };
  for (const Case& c : cases) {
    NativeHost h;
    Result<TokenStream> r = lex(h, c.source);
    ASSERT_TRUE(r) << c.source;
    EXPECT_EQ(print(*r), c.tokens) << c.source;
    // A tree's text, as the "expected literal" message shows it, is the
    // printed text of a stream holding it.
    for (const TokenTree& t : r->trees) {
      // The inner braces make a list of one tree, so the stream holds a copy of `t` and nothing
      // that follows it.
      EXPECT_EQ(h.to_string(t), print(TokenStream{{t}})) << c.source;
    }
  }
}

TEST(Printer, RoundTripGivesTheSameTokens) {
  // Many rows hold neighbours that would turn into something else if printed without a gap: `/ /`
  // would start a comment, `/ *` a block comment, and `1 . 2` would become the single number
  // `1.2`. Others mix lifetimes, raw identifiers and prefixed literals, whose parts must not come
  // apart.
  const std::vector<std::string> sources = {
      "compile_error!(\"not a string literal\")",
      "+= ->x :: a.b ..= ... <<= #![a] $x:ident ?",
      "+ / / * /= -//c\n- /* c */ *",
      "1 . 2 1 .. 2 1. . x 1.0 .5 t.0.1 1 .e5 x. y",
      "&'a 'r#loop r#fn _ ( a , b ) [ ] { c ; }",
      "\"a\\\"b\" r##\"x\"#\"## b'a' b\"x\" c\"y\" cr\"z\" 'c' '\\n' 1u8 \"s\"suffix",
      "f(x) if (a) #[x] a::<b>() x?.y",
  };
  for (const std::string& source : sources) {
    // Taken without spans, because printing may add or drop blanks and so move each later token.
    // Kind, text and joint spacing still have to agree.
    const std::string first = lex_to_text(source, false);
    NativeHost h;
    Result<TokenStream> r = lex(h, source);
    // On failure `first` holds the lexer's error text, as lex_to_text returns it in place of the
    // tokens.
    ASSERT_TRUE(r) << first;
    const std::string printed = print(*r);
    EXPECT_EQ(lex_to_text(printed, false), first) << source << "\nprinted: " << printed;
  }
}

TEST(Printer, StringLiteralEscapesRoundTrip) {
  // The `s` on the row of control characters keeps what follows the NUL; without it the value
  // would end after the tab. The last row looks like escapes but is plain text, so its backslashes
  // must themselves be escaped to come back unchanged.
  const std::vector<std::string> values = {
      "",
      "plain/path.rs",
      "quote \" and backslash \\ and \\\"",
      "\n\r\t\0 controls \x01\x1b\x1f\x7f"s,
      "\u0080\u009f C1 controls, \u00a0 no-break space, \u2028 line separator",
      "non-ASCII: \u00e9 \u20ac \U0001F600 \u200e",
      "# x //\n  indented\r\nlast",
      "\\u{41} \\x41 \\n as text",
  };
  for (const std::string& v : values) {
    // The way there and back: quote_string makes the literal, the lexer must accept it as one
    // token, and string_value must return the first value. The lexer in between catches escapes
    // that string_value alone might accept.
    const std::string text = quote_string(v);
    NativeHost h;
    Result<TokenStream> r = lex(h, text);
    ASSERT_TRUE(r) << text << ": " << r.error().message();
    ASSERT_EQ(r->trees.size(), 1u) << text;
    ASSERT_EQ(r->trees[0].kind(), TokenKind::literal) << text;
    // The token's text must be the whole quoted string, so no part of it was taken as a suffix or
    // left out.
    EXPECT_EQ(std::get<Literal>(r->trees[0].node).text, text);
    EXPECT_EQ(string_value(text), v) << text;
  }
  // Readable: only what must be escaped, or cannot be seen, is.
  EXPECT_EQ(quote_string("\u00e9 \"a\"\\\n\t\x1b\u0085"),
            "\"\u00e9 \\\"a\\\"\\\\\\n\\t\\u{1b}\\u{85}\"");
  // No string literal holds invalid UTF-8.
  EXPECT_EQ(quote_string("a\xff"), "\"a\uFFFD\"");
}

TEST(Printer, StringValue) {
  // The value is optional because an empty string is a proper result: `""` has the value "", while
  // nullopt means not a string literal.
  struct ValueCase {
    std::string text;
    std::optional<std::string> value;
  };
  const std::vector<ValueCase> cases = {
      {"\"\\x41\\u{e9}\\u{1_F6_00}\\n\\\\\\'\\\"\"", "A\u00e9\U0001F600\n\\'\""},
      {"\"a\\\n   \t b\"", "ab"},
      {"r#\"a\"b\"#", "a\"b"},
      {"r\"\\n\"", "\\n"},
      {"\"\"", ""},
      {"b\"x\"", std::nullopt},
      {"\"x\"s", std::nullopt},
      {"'a'", std::nullopt},
      {"\"a\"b\"", std::nullopt},
      {"\"\\q\"", std::nullopt},
      {"r#\"a\"#\"#", std::nullopt},
      {"r#\"a\"", std::nullopt},
      {"\"", std::nullopt},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(string_value(c.text), c.value) << c.text;
}

TEST(NativeHost, SpansAndTrackedPaths) {
  NativeHost h;
  const Span s = h.new_span({3, 5});
  EXPECT_NE(s, h.call_site());
  EXPECT_EQ(h.range(s), (ByteRange{3, 5}));
  EXPECT_EQ(h.range(h.call_site()), std::nullopt);
  // `s` is the only span made so far, so the next id was never handed out. Such an id must give no
  // range, just as the call site does.
  EXPECT_EQ(h.range(Span{s.id + 1}), std::nullopt);

  // Made tokens carry the call site; set_span moves any of them.
  TokenTree g = h.group(Delimiter::parenthesis, h.new_stream());
  EXPECT_EQ(g.span(), h.call_site());
  h.set_span(g, s);
  EXPECT_EQ(g.span(), s);

  h.track_path("/a/b.rs");
  h.track_path("c.rs");
  // Paths are kept in the order they were given and unchanged: the relative `c.rs` is not joined
  // to a directory here.
  EXPECT_EQ(h.tracked_paths(), (std::vector<std::string>{"/a/b.rs", "c.rs"}));
}

}  // namespace
}  // namespace include_doctest::native
