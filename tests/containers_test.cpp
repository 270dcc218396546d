// The engine's own containers: the byte view, the message string, the byte
// buffer and the array of records; and the standard tools it carries its
// own copies of: the traits, trailing zeros, byte order and the SSE2 steps.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "array.hpp"
#include "bits.hpp"
#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/str.hpp"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/detail/traits.hpp"
#include "include_doctest/error.hpp"
#include "rule_lines.hpp"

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
      EXPECT_EQ(text[0], c.text.front());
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

  // Only strings convert: not a container of bytes, and not an aggregate
  // that could be built from a pointer and a length (g++ 12 once made a
  // line record of a view that way).
  struct Pair {
    Str text;
    bool flag;
  };
  static_assert(std::is_convertible_v<std::string, Str> &&
                std::is_convertible_v<String, Str> &&
                std::is_convertible_v<Str, std::string_view> &&
                std::is_convertible_v<String, std::string_view>);
  static_assert(!std::is_convertible_v<std::vector<char>, Str> &&
                !std::is_convertible_v<Str, Pair> && !std::is_convertible_v<String, Pair> &&
                !std::is_convertible_v<Str, std::vector<char>>);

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
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(a.insert(a.size(), {2 * i, 0.5}));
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

// The cursor gives back exactly the lines recorded, in order, and nothing
// from where the record stopped: a line too far from the one before, or a
// record denser than a line per 64 bytes and 1024 more.
TEST(RuleLines, GivesBackWhatWasRecordedUpToWhereItStopped) {
  const auto replay = [](const RuleLines& r) {
    std::vector<std::uint64_t> got;
    for (RuleLines::Cursor c(r); c.at() != RuleLines::none; c.next()) got.push_back(c.at());
    return got;
  };
  RuleLines empty;
  EXPECT_TRUE(replay(empty).empty());
  EXPECT_EQ(empty.until(), RuleLines::none);

  RuleLines sparse;
  const std::vector<std::uint64_t> lines = {0, 7, 4096, std::uint64_t{1} << 31,
                                            (std::uint64_t{1} << 32) + 5};
  for (const std::uint64_t at : lines) sparse.add(at);
  EXPECT_EQ(replay(sparse), lines);
  EXPECT_EQ(sparse.until(), RuleLines::none);

  RuleLines far;
  far.add(10);
  const std::uint64_t beyond = 10 + (std::uint64_t{1} << 32);
  far.add(beyond);
  far.add(beyond + 1);  // after the stop, never recorded
  EXPECT_EQ(replay(far), std::vector<std::uint64_t>{10});
  EXPECT_EQ(far.until(), beyond);

  RuleLines dense;
  std::uint64_t at = 0;
  while (dense.until() == RuleLines::none) dense.add(at++);
  const std::vector<std::uint64_t> kept = replay(dense);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.size(), dense.until());  // every line before the stop
  EXPECT_EQ(kept.back() + 1, dense.until());
  EXPECT_LE(kept.size(), dense.until() / 64 + 1025);
}

// Each trait gives the standard one's answer for the kinds of type the
// engine asks about: references, cv-qualified types, arrays, conversions
// that are only explicit, and types that throw or cannot be copied.
struct ExplicitOnly {
  explicit ExplicitOnly(const char*) {}
  explicit operator const char*() const { return nullptr; }
};
struct Implicit {
  operator const char*() const { return nullptr; }  // NOLINT(google-explicit-constructor)
};
struct ThrowingMove {
  ThrowingMove(ThrowingMove&&) noexcept(false) {}
};
struct MoveOnly {
  MoveOnly(MoveOnly&&) noexcept = default;
};

template <class From, class To>
constexpr bool converts_alike =
    is_convertible_v<From, To> == std::is_convertible_v<From, To>;
// One comparison per statement: in a single expression of `==` and `&&`
// over templates, clang-format takes `> &&` for a reference type.
template <class T>
constexpr bool traits_alike() {
  bool alike = is_trivially_copyable_v<T> == std::is_trivially_copyable_v<T>;
  alike = alike && is_copy_constructible_v<T> == std::is_copy_constructible_v<T>;
  alike = alike &&
          is_nothrow_move_constructible_v<T> == std::is_nothrow_move_constructible_v<T>;
  alike = alike && is_same_v<remove_cvref_t<T>, std::remove_cvref_t<T>>;
  return alike && is_constructible_v<T, const char*, std::size_t> ==
                      std::is_constructible_v<T, const char*, std::size_t>;
}

static_assert(converts_alike<const char (&)[3], const char*> &&
              converts_alike<char*, const char*> && converts_alike<const char*, char*> &&
              converts_alike<int, const char*> &&
              converts_alike<const ExplicitOnly&, const char*> &&
              converts_alike<const char*, ExplicitOnly> &&
              converts_alike<const Implicit&, const char*> &&
              converts_alike<int, std::size_t> && converts_alike<std::string, Str> &&
              converts_alike<const std::string&, Str>);
static_assert(traits_alike<int>() && traits_alike<const int&>() &&
              traits_alike<volatile Str>() && traits_alike<const volatile int&>() &&
              traits_alike<std::string_view>() && traits_alike<std::string>() &&
              traits_alike<String&&>() && traits_alike<ThrowingMove>() &&
              traits_alike<MoveOnly>() && traits_alike<Error>() &&
              traits_alike<const char[4]>());
static_assert(same_as<int, int> && !same_as<int, const int> && !same_as<int&, int>);
static_assert(
    is_same_v<decltype(detail::move(declval<String&>())), String&&> &&
    is_same_v<decltype(detail::move(declval<const String&>())), const String&&>);

// The index of the lowest set bit, the width for zero, at both widths.
TEST(Bits, CountsTrailingZerosAsTheStandardDoes) {
  EXPECT_EQ(countr_zero(std::uint32_t{0}), 32);
  EXPECT_EQ(countr_zero(std::uint64_t{0}), 64);
  for (int bit = 0; bit < 64; ++bit) {
    const std::uint64_t one = std::uint64_t{1} << bit;
    // The bit alone, with every bit above it set, and with the high half set.
    for (const std::uint64_t x : {one, ~(one - 1), one | (std::uint64_t{1} << 63)}) {
      EXPECT_EQ(countr_zero(x), std::countr_zero(x)) << x;
      const auto low = static_cast<std::uint32_t>(x);
      EXPECT_EQ(countr_zero(low), std::countr_zero(low)) << low;
    }
  }
  EXPECT_EQ(little_endian, std::endian::native == std::endian::little);
  const std::uint32_t word = 0x01020304;
  unsigned char first = 0;
  std::memcpy(&first, &word, 1);
  EXPECT_EQ(first == 0x04, little_endian);
}

#if defined(INCLUDE_DOCTEST_SSE2)
// Lane i is byte i, for every byte value, ASCII or not, at every lane.
TEST(Bits, Sse2MasksNameTheRightBytes) {
  char bytes[16 + 256];
  for (int i = 0; i < 16 + 256; ++i) bytes[i] = static_cast<char>(i * 7);
  for (int at = 0; at < 256; ++at) {
    const char* const p = bytes + at;
    unsigned high = 0;
    unsigned equal = 0;
    for (int lane = 0; lane < 16; ++lane) {
      if ((static_cast<unsigned char>(p[lane]) & 0x80) != 0) high |= 1U << lane;
      if (p[lane] == p[at % 16]) equal |= 1U << lane;
    }
    EXPECT_EQ(sse2::high_bits(sse2::load(p)), high) << at;
    EXPECT_EQ(sse2::equal_bits(sse2::load(p), p[at % 16]), equal) << at;
  }
  std::uint64_t words[3] = {1, ~std::uint64_t{0}, 5};
  sse2::store_words(words + 1, sse2::load_words(words) + sse2::load_words(words + 1));
  EXPECT_EQ(words[1], 0u);  // wraps, lane by lane
  EXPECT_EQ(words[2], 4u);  // 0xFF..FF + 5
}
#endif

}  // namespace
}  // namespace include_doctest::detail
