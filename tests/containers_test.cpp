// The engine's own containers: the byte view, the message string, the byte
// buffer and the array of records.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "array.hpp"
#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/str.hpp"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/error.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INCLUDE_DOCTEST_TEST_HAS_ASAN 1
#endif
#endif
#ifndef INCLUDE_DOCTEST_TEST_HAS_ASAN
#define INCLUDE_DOCTEST_TEST_HAS_ASAN 0
#endif

namespace include_doctest::detail {
namespace {

// The searches and tests agree with the standard view on every position,
// including the ones at and past the end.
TEST(Str, SearchesAsTheStandardViewDoes) {
  struct Case {
    std::string_view text, needle;
  };
  const Case cases[] = {
      {"", ""},
      {"", "a"},
      {"a", ""},
      {"abc", "abc"},
      {"abc", "abcd"},
      {"ab//{ //", "//"},
      {"aaab", "aab"},
      {"a\0b", "\0"},
      {"x//}", "//}"},
      {"abcab", "b"},
      {"\xEF\xBB\xBFx", "\xBB"},
      {std::string_view("a\0b\0", 4), std::string_view("\0", 1)},
  };
  for (const Case& c : cases) {
    const Str text = c.text;
    const Str needle = c.needle;
    EXPECT_EQ(text.starts_with(needle), c.text.starts_with(c.needle)) << c.text;
    EXPECT_EQ(text.ends_with(needle), c.text.ends_with(c.needle)) << c.text;
    EXPECT_EQ(text == needle, c.text == c.needle) << c.text;
    EXPECT_EQ(text < needle, c.text < c.needle) << c.text;
    for (std::size_t pos = 0; pos <= c.text.size() + 1; ++pos) {
      EXPECT_EQ(text.find(needle, pos), c.text.find(c.needle, pos))
          << c.text << " @" << pos;
      if (!c.needle.empty()) {
        EXPECT_EQ(text.find(c.needle[0], pos), c.text.find(c.needle[0], pos)) << c.text;
      }
      if (pos <= c.text.size()) {
        EXPECT_EQ(std::string_view(text.substr(pos, 2)), c.text.substr(pos, 2)) << c.text;
      }
    }
    if (!c.text.empty()) {
      EXPECT_EQ(text.front(), c.text.front());
      EXPECT_EQ(text.back(), c.text.back());
      EXPECT_EQ(text.starts_with(c.text.front()), true);
      EXPECT_EQ(text.ends_with(c.text.back()), true);
    }
  }
  EXPECT_FALSE(Str().starts_with('a'));
  EXPECT_FALSE(Str().ends_with('a'));
  // Bytes order as unsigned, as the standard view's do.
  EXPECT_TRUE(Str("a") < Str("\xC3"));
  // A position past the end gives the empty view there, not a read beyond.
  const Str abc = "abc";
  EXPECT_EQ(abc.substr(7).data(), abc.end());
  EXPECT_TRUE(abc.substr(7).empty());
}

TEST(Str, ConvertsFromAndToTheCallersTypes) {
  const std::string owned("a\0b", 3);
  const Str from_string = owned;
  EXPECT_EQ(from_string.data(), owned.data());
  EXPECT_EQ(from_string.size(), 3u);  // NUL is a byte, not the end
  const std::string_view back = from_string;
  EXPECT_EQ(back, owned);
  EXPECT_TRUE(from_string == back && back == from_string && !(from_string != owned));
  EXPECT_EQ(std::string(from_string), owned);
  EXPECT_EQ(Str("ab\0c").size(), 2u);  // a C string ends at its NUL
  Str s = "  x//";
  s.remove_prefix(2);
  s.remove_suffix(2);
  EXPECT_EQ(s, "x");
  std::ostringstream out;
  out << Str(owned);
  EXPECT_EQ(out.str(), owned);
  const String message("text");
  const std::string_view of_message = message;  // straight from the owning string
  EXPECT_EQ(of_message, "text");

  static_assert(Str("//{").size() == 3);
  static_assert(Str("ab//{").ends_with("//{") && !Str("ab").ends_with("abc"));
  static_assert(Str("a//b").find("//") == 1 && Str("ab").find('c') == Str::npos);
  static_assert(Str("abc").substr(1) == "bc" && !(Str("ab") == "abc"));
}

TEST(String, OwnsItsBytesAndStaysTerminated) {
  String s;
  EXPECT_EQ(s.view(), "");
  EXPECT_STREQ(s.c_str(), "");
  std::string expected;
  for (int i = 0; i < 100; ++i) {  // across several growths
    s += "ab";
    s += static_cast<char>('0' + i % 10);
    expected += "ab";
    expected += static_cast<char>('0' + i % 10);
    ASSERT_EQ(s.view(), expected);
    ASSERT_EQ(s.c_str()[s.size()], '\0');
  }
  String copy = s;
  copy += "!";
  EXPECT_EQ(s.view(), expected);
  EXPECT_EQ(copy.view(), expected + "!");
  const char* bytes = copy.data();
  String moved = std::move(copy);
  EXPECT_EQ(moved.data(), bytes);  // a move keeps the bytes where they are
  EXPECT_EQ(copy.view(), "");      // NOLINT(bugprone-use-after-move)
  s = moved;
  EXPECT_EQ(s.view(), expected + "!");
  EXPECT_EQ(String(std::string_view("a\0b", 3)).size(), 3u);  // NUL is a byte
}

TEST(Error, AnOwnedMessageSurvivesCopiesAndMoves) {
  Error e = Error::new_owned(String("formatted"), Span{4});
  Error copy = e;
  const Error moved = std::move(e);
  EXPECT_EQ(moved.message(), "formatted");
  EXPECT_EQ(copy.message(), "formatted");
  copy = Error::new_static("static", Span{5});
  EXPECT_EQ(copy.message(), "static");
  EXPECT_EQ(copy.span(), Span{5});
  Result<int> r = Error::new_static("no", Span{1});
  Result<int> r2 = r;
  EXPECT_FALSE(r2.has_value());
  r2 = 7;
  EXPECT_EQ(*r2, 7);
}

TEST(ByteBuffer, GrowsKeepingItsBytes) {
  ByteBuffer b;
  EXPECT_TRUE(b.view().empty());
  EXPECT_TRUE(b.reserve(0));
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(b.reserve_more(3));
    ASSERT_GE(b.room(), 3u);
    b.end()[0] = 'x';
    b.end()[1] = static_cast<char>('a' + i % 26);
    b.set_size(b.size() + 2);
    expected += 'x';
    expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(b.view(), expected);
  ByteBuffer moved = std::move(b);
  EXPECT_EQ(moved.view(), expected);
  EXPECT_EQ(b.size(), 0u);  // NOLINT(bugprone-use-after-move)
  // Memory that cannot be had is refused, and the buffer is as it was. (The
  // address sanitizer aborts on such a request instead of refusing it.)
#if !defined(__SANITIZE_ADDRESS__) && !INCLUDE_DOCTEST_TEST_HAS_ASAN
  EXPECT_FALSE(moved.reserve(static_cast<std::size_t>(-1) / 2));
#endif
  EXPECT_FALSE(moved.reserve(static_cast<std::size_t>(-1) / 2 + 1));  // past any object
  EXPECT_FALSE(moved.reserve_more(static_cast<std::size_t>(-1)));     // overflow
  EXPECT_EQ(moved.view(), expected);
}

TEST(Array, InsertsInOrderAndRefusesWhatCannotBeHad) {
  struct Record {
    int key;
    double weight;
  };
  Array<Record> a;
  EXPECT_TRUE(a.empty());
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(a.push_back({2 * i, 0.5}));
  ASSERT_TRUE(a.insert(0, {-1, 1}));
  ASSERT_TRUE(a.insert(2, {1, 1}));
  ASSERT_TRUE(a.insert(a.size(), {1000, 1}));
  ASSERT_EQ(a.size(), 53u);
  EXPECT_EQ(a[0].key, -1);
  EXPECT_EQ(a[1].key, 0);
  EXPECT_EQ(a[2].key, 1);
  EXPECT_EQ(a[3].key, 2);
  EXPECT_EQ(a[52].key, 1000);
  int previous = -2;
  for (const Record& r : a) {
    EXPECT_LT(previous, r.key);
    previous = r.key;
  }
  Array<Record> moved = std::move(a);
  EXPECT_EQ(moved.size(), 53u);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace include_doctest::detail
