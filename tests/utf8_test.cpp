// The one UTF-8 decoder and what is built on it: validation, lossy
// decoding, and the whitespace classifier.

#include "utf8_decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include_doctest/utf8.hpp"
#include "whitespace.hpp"

namespace include_doctest::detail {
namespace {

TEST(DecodeAt, TheTableOfWellFormedSequences) {
  struct Case {
    std::string bytes;
    char32_t value;
    std::size_t length;   // 0: ill-formed
    std::size_t invalid;  // then: the maximal ill-formed prefix
  };
  const std::vector<Case> cases = {
      // Each length at its lowest and highest value.
      {std::string(1, '\0'), 0x00, 1, 0},
      {"\x7f", 0x7F, 1, 0},
      {"\xc2\x80", 0x80, 2, 0},
      {"\xdf\xbf", 0x7FF, 2, 0},
      {"\xe0\xa0\x80", 0x800, 3, 0},
      {"\xef\xbf\xbf", 0xFFFF, 3, 0},
      {"\xf0\x90\x80\x80", 0x10000, 4, 0},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, 0},
      // Around the surrogates.
      {"\xed\x9f\xbf", 0xD7FF, 3, 0},
      {"\xee\x80\x80", 0xE000, 3, 0},
      // Overlong forms of every length.
      {"\xc0\x80", 0, 0, 1},
      {"\xc1\xbf", 0, 0, 1},
      {"\xe0\x80\x80", 0, 0, 1},
      {"\xe0\x9f\xbf", 0, 0, 1},
      {"\xf0\x80\x80\x80", 0, 0, 1},
      {"\xf0\x8f\xbf\xbf", 0, 0, 1},
      // Surrogates, and past U+10FFFF.
      {"\xed\xa0\x80", 0, 0, 1},
      {"\xed\xbf\xbf", 0, 0, 1},
      {"\xf4\x90\x80\x80", 0, 0, 1},
      {"\xf5\x80\x80\x80", 0, 0, 1},
      {"\xff", 0, 0, 1},
      // Lone continuation bytes.
      {"\x80", 0, 0, 1},
      {"\xbf", 0, 0, 1},
      // Truncated at each length, at the end or before another byte.
      {"\xc3", 0, 0, 1},
      {"\xe2\x82", 0, 0, 2},
      {"\xe2", 0, 0, 1},
      {"\xf0\x9d\x84", 0, 0, 3},
      {"\xf0\x9d", 0, 0, 2},
      {"\xe2\x82x", 0, 0, 2},
      {"\xf0\x9d\x84x", 0, 0, 3},
      // A bad byte after a good start.
      {"\xe2\x28\xa1", 0, 0, 1},
      {"\xf0\x9d\xc0\x9e", 0, 0, 2},
  };
  for (const Case& c : cases) {
    const Decoded d = decode_at(c.bytes, 0);
    const std::string what = ::testing::PrintToString(c.bytes);
    EXPECT_EQ(d.length, c.length) << what;
    if (c.length != 0) {
      EXPECT_EQ(d.value, c.value) << what;
    } else {
      EXPECT_EQ(d.invalid, c.invalid) << what;
    }
    // Validation and the whitespace classifier answer from the same decoder.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.length == c.bytes.size()) << what;
    EXPECT_EQ(is_valid_utf8("12345678" + c.bytes), c.length == c.bytes.size()) << what;
  }
}

TEST(ToUtf8Lossy, EachMaximalIllFormedPrefixBecomesOneReplacement) {
  const std::string r = "\xef\xbf\xbd";
  EXPECT_EQ(to_utf8_lossy("ok \u00e9"), "ok \u00e9");
  EXPECT_EQ(to_utf8_lossy("a\xff"
                          "b"),
            "a" + r + "b");
  EXPECT_EQ(to_utf8_lossy("\xe2\x82x"), r + "x");
  EXPECT_EQ(to_utf8_lossy("\xf0\x9d\x84"), r);
  EXPECT_EQ(to_utf8_lossy("\xc0\xaf"), r + r);  // overlong: two replacements
  EXPECT_EQ(to_utf8_lossy("\xed\xa0\x80"), r + r + r);
  EXPECT_EQ(include_doctest::to_utf8_lossy("\x80x"), r + "x");
}

TEST(Whitespace, MultibyteWhitespaceIsDecoded) {
  EXPECT_EQ(whitespace_prefix_len("\u3000x"), 3u);
  EXPECT_EQ(whitespace_prefix_len("\u00a0"), 2u);
  EXPECT_EQ(whitespace_prefix_len("\xe3\x80"), 0u);  // truncated U+3000
  EXPECT_EQ(whitespace_suffix_len("x\u2029"), 3u);
  EXPECT_EQ(whitespace_suffix_len("x\u0085"), 2u);
  EXPECT_EQ(whitespace_suffix_len("\x80\x80\x80\x80"), 0u);
  EXPECT_EQ(whitespace_suffix_len("\xe3\x80\x80\x80"), 0u);  // one byte too many
}

}  // namespace
}  // namespace include_doctest::detail
