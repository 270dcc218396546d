// include-doctest - a growable array of trivially copyable records
#pragma once

#include <cstddef>
#include <cstring>  // std::memcpy, std::memmove

#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/traits.hpp"

namespace include_doctest::detail {

/// A move-only array of records that are copied as bytes, kept in a
/// ByteBuffer (whose memory is aligned for any record): growing can fail
/// and says so instead of throwing.
template <class T>
class Array {
  static_assert(is_trivially_copyable_v<T>);

 public:
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size() / sizeof(T); }
  [[nodiscard]] bool empty() const noexcept { return bytes_.size() == 0; }
  [[nodiscard]] T& operator[](std::size_t i) noexcept { return begin()[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return begin()[i]; }
  [[nodiscard]] T* begin() noexcept { return reinterpret_cast<T*>(bytes_.data()); }
  [[nodiscard]] T* end() noexcept { return begin() + size(); }
  [[nodiscard]] const T* begin() const noexcept {
    return reinterpret_cast<const T*>(bytes_.data());
  }
  [[nodiscard]] const T* end() const noexcept { return begin() + size(); }

  /// Inserts `value` before index `at` (at <= size()); false if memory ran
  /// out, leaving the array as it was.
  [[nodiscard]] bool insert(std::size_t at, const T& value) noexcept {
    if (!bytes_.reserve_more(sizeof(T))) return false;
    char* const p = bytes_.data() + at * sizeof(T);
    const std::size_t after = bytes_.size() - at * sizeof(T);
    if (after != 0) std::memmove(p + sizeof(T), p, after);
    std::memcpy(p, &value, sizeof(T));
    bytes_.set_size(bytes_.size() + sizeof(T));
    return true;
  }

 private:
  ByteBuffer bytes_;
};

}  // namespace include_doctest::detail
