// The engine's own containers: the message string, the byte buffer and the
// array of records.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "array.hpp"
#include "include_doctest/detail/buffer.hpp"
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
