// include-doctest - a small owning string for messages and paths
#pragma once

#include <cstddef>
#include <new>  // ::operator delete
#include "include_doctest/detail/str.hpp"

namespace include_doctest {

/// An owning, NUL-terminated byte string, for the engine's messages, paths
/// and token texts: short, built by appending. Running out of memory throws
/// std::bad_alloc like the standard containers, which the entry catches;
/// the file's bytes and the doctest text use ByteBuffer, which reports it.
class String {
 public:
  String() noexcept = default;
  explicit String(Str s) { append(s); }
  String(const String& other) { append(other.view()); }
  String(String&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  String& operator=(String other) noexcept {
    swap(other);
    return *this;
  }
  ~String() { ::operator delete(data_); }

  void swap(String& other) noexcept {
    char* d = data_;
    data_ = other.data_;
    other.data_ = d;
    const std::size_t s = size_;
    size_ = other.size_;
    other.size_ = s;
    const std::size_t c = capacity_;
    capacity_ = other.capacity_;
    other.capacity_ = c;
  }

  [[nodiscard]] const char* data() const noexcept {
    return data_ != nullptr ? data_ : "";
  }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  /// NUL-terminated; the view of an empty string is "".
  [[nodiscard]] const char* c_str() const noexcept { return data(); }
  [[nodiscard]] Str view() const noexcept { return {data(), size_}; }
  // A String goes wherever a Str is taken through Str's own constructor;
  // this gives callers their own view type (std::string_view) as directly.
  template <class V>
  requires detail::is_foreign_view<V>
  // NOLINTNEXTLINE(google-explicit-constructor)
  operator V() const noexcept { return V(data(), size_); }

  // Growing is out of line (src/memory.cpp): messages and paths are built
  // rarely, and each unit that builds one would compile it again.
  String& append(Str s);
  String& append(char c) { return append(Str(&c, 1)); }
  String& operator+=(Str s) { return append(s); }
  String& operator+=(char c) { return append(c); }

  void reserve(std::size_t n);

  friend bool operator==(const String& a, Str b) noexcept { return a.view() == b; }

 private:
  char* data_ = nullptr;  // capacity_ + 1 bytes, owned
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace include_doctest
