// include-doctest - a non-owning view of bytes
#pragma once

#include <cstddef>
#include <cstring>  // std::memchr, std::memcmp
#include "include_doctest/detail/traits.hpp"

namespace include_doctest {
class Str;
class String;
}  // namespace include_doctest

namespace include_doctest::detail {

using include_doctest::Str;
using include_doctest::String;

/// Whether T is a string type of the standard library's kind: it has the
/// character traits that std::string and std::string_view declare.
template <class T>
inline constexpr bool is_standard_string = requires { typename T::traits_type; };

/// Whether T is a string to view (std::string, std::string_view, String):
/// its bytes as data() and size(), neither a Str nor a C string. Containers
/// of bytes and aggregates that merely could be built from bytes are not.
template <class T>
inline constexpr bool has_bytes =
    !is_same_v<remove_cvref_t<T>, Str> && !is_convertible_v<const T&, const char*> &&
    (is_same_v<remove_cvref_t<T>, String> || is_standard_string<remove_cvref_t<T>>) &&
    requires(const T& t) {
  requires is_convertible_v<decltype(t.data()), const char*>;
  requires is_convertible_v<decltype(t.size()), std::size_t>;
};

/// Whether V is a caller's own view type, as std::string_view is: a
/// standard-kind string, trivially copyable, built from a pointer and a
/// length.
template <class V>
inline constexpr bool is_foreign_view =
    !is_same_v<V, Str> && is_standard_string<V> && is_trivially_copyable_v<V> &&
    is_constructible_v<V, const char*, std::size_t>;

}  // namespace include_doctest::detail

namespace include_doctest {

/// A pointer and a length, borrowed: it owns nothing and is valid only as
/// long as the bytes it views. Part of the public API (paths and messages
/// pass through it), though its header sits beside the internals. What the crate's build script compiles uses
/// it instead of the standard view, whose header costs more to parse than
/// the code that needs it. Converts from and to any type that has data() and
/// size() (std::string, std::string_view), so callers keep their own types.
class Str {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr Str() noexcept = default;
  constexpr Str(const char* p, std::size_t n) noexcept : data_(p), size_(n) {}
  /// A NUL-terminated text, a string literal included.
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr Str(const char* s) noexcept : data_(s), size_(length(s)) {}
  template <class T>
  requires detail::has_bytes<T>
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr Str(const T& t) noexcept(noexcept(t.data()) && noexcept(t.size()))
      : data_(t.data()), size_(t.size()) {}

  /// Into a caller's own view type, std::string_view among them. An owning
  /// string is built explicitly, from data() and size().
  template <class V>
  requires detail::is_foreign_view<V>
  // NOLINTNEXTLINE(google-explicit-constructor)
  constexpr operator V() const noexcept { return V(data_, size_); }

  [[nodiscard]] constexpr const char* data() const noexcept { return data_; }
  [[nodiscard]] constexpr std::size_t size() const noexcept { return size_; }
  [[nodiscard]] constexpr bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] constexpr const char* begin() const noexcept { return data_; }
  [[nodiscard]] constexpr const char* end() const noexcept { return data_ + size_; }
  [[nodiscard]] constexpr char operator[](std::size_t i) const noexcept {
    return data_[i];
  }
  [[nodiscard]] constexpr char back() const noexcept { return data_[size_ - 1]; }

  /// Up to `n` bytes from `pos`; a `pos` past the end gives the empty view
  /// at the end rather than reading outside.
  [[nodiscard]] constexpr Str substr(std::size_t pos,
                                     std::size_t n = npos) const noexcept {
    if (pos > size_) pos = size_;
    const std::size_t rest = size_ - pos;
    return {data_ + pos, n < rest ? n : rest};
  }
  constexpr void remove_prefix(std::size_t n) noexcept {
    data_ += n;
    size_ -= n;
  }
  constexpr void remove_suffix(std::size_t n) noexcept { size_ -= n; }

  [[nodiscard]] constexpr bool starts_with(Str s) const noexcept {
    return s.size_ <= size_ && same(data_, s.data_, s.size_);
  }
  [[nodiscard]] constexpr bool starts_with(char c) const noexcept {
    return size_ != 0 && data_[0] == c;
  }
  [[nodiscard]] constexpr bool ends_with(Str s) const noexcept {
    return s.size_ <= size_ && same(data_ + size_ - s.size_, s.data_, s.size_);
  }
  [[nodiscard]] constexpr bool ends_with(char c) const noexcept {
    return size_ != 0 && data_[size_ - 1] == c;
  }

  /// The first `c` at or after `pos`, or npos.
  [[nodiscard]] constexpr std::size_t find(char c, std::size_t pos = 0) const noexcept {
    if (pos >= size_) return npos;
    if (detail::is_constant_evaluated()) {
      for (std::size_t i = pos; i < size_; ++i)
        if (data_[i] == c) return i;
      return npos;
    }
    const void* hit = std::memchr(data_ + pos, c, size_ - pos);
    return hit == nullptr
               ? npos
               : static_cast<std::size_t>(static_cast<const char*>(hit) - data_);
  }
  /// The first occurrence of `s` at or after `pos`, or npos.
  [[nodiscard]] constexpr std::size_t find(Str s, std::size_t pos = 0) const noexcept {
    if (pos > size_ || s.size_ > size_ - pos) return npos;
    if (s.size_ == 0) return pos;
    for (std::size_t i = pos; i + s.size_ <= size_; ++i) {
      i = find(s.data_[0], i);
      if (i == npos || s.size_ > size_ - i) return npos;
      if (same(data_ + i, s.data_, s.size_)) return i;
    }
    return npos;
  }

  friend constexpr bool operator==(Str a, Str b) noexcept {
    return a.size_ == b.size_ && same(a.data_, b.data_, a.size_);
  }
  // An exact match for the caller's own types, so that comparing with a
  // std::string_view does not also fit the standard view's own operator.
  template <class T>
  requires detail::has_bytes<T>
  friend constexpr bool operator==(Str a, const T& b) noexcept { return a == Str(b); }
  /// Byte order, as unsigned bytes, then length.
  friend constexpr bool operator<(Str a, Str b) noexcept {
    const std::size_t n = a.size_ < b.size_ ? a.size_ : b.size_;
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a.data_[i]);
      const auto y = static_cast<unsigned char>(b.data_[i]);
      if (x != y) return x < y;
    }
    return a.size_ < b.size_;
  }

  /// Writes the bytes to any stream with write(), for test messages and the
  /// tool; a hidden friend, found for a Str only, so the engine needs no
  /// stream header and no other type's output meets it.
  template <class Os>
  requires requires(Os& os, const char* p, std::size_t n) {
    os.write(p, static_cast<std::ptrdiff_t>(n));
  }
  friend Os& operator<<(Os& os, Str s) {
    os.write(s.data(), static_cast<std::ptrdiff_t>(s.size()));
    return os;
  }

 private:
  static constexpr std::size_t length(const char* s) noexcept {
    std::size_t n = 0;
    if (detail::is_constant_evaluated()) {
      while (s[n] != '\0') ++n;
      return n;
    }
    return std::strlen(s);
  }
  static constexpr bool same(const char* a, const char* b, std::size_t n) noexcept {
    if (n == 0) return true;
    if (detail::is_constant_evaluated()) {
      for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
      return true;
    }
    return std::memcmp(a, b, n) == 0;
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace include_doctest
