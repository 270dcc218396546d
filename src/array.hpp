// include-doctest - a growable array of trivially copyable records
#pragma once

#include <cstddef>
#include <cstdint>  // PTRDIFF_MAX
#include <cstdlib>  // std::realloc, std::free
#include <cstring>  // std::memmove
#include <type_traits>

namespace include_doctest::detail {

/// A move-only array of records that are copied as bytes. Growing can fail
/// and says so instead of throwing, like ByteBuffer.
template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Array() noexcept = default;
  Array(Array&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { std::free(data_); }

  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] T& operator[](std::size_t i) noexcept { return data_[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return data_[i]; }
  [[nodiscard]] T* begin() noexcept { return data_; }
  [[nodiscard]] T* end() noexcept { return data_ + size_; }
  [[nodiscard]] const T* begin() const noexcept { return data_; }
  [[nodiscard]] const T* end() const noexcept { return data_ + size_; }

  /// Inserts `value` before index `at` (at <= size()); false if memory ran
  /// out, leaving the array as it was.
  [[nodiscard]] bool insert(std::size_t at, const T& value) noexcept {
    if (size_ == capacity_) {
      const std::size_t grown = capacity_ == 0 ? 8 : 2 * capacity_;
      if (grown > static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T)) return false;
      void* p = std::realloc(static_cast<void*>(data_), grown * sizeof(T));
      if (p == nullptr) return false;
      data_ = static_cast<T*>(p);
      capacity_ = grown;
    }
    if (at < size_) {
      std::memmove(static_cast<void*>(data_ + at + 1),
                   static_cast<const void*>(data_ + at), (size_ - at) * sizeof(T));
    }
    data_[at] = value;
    ++size_;
    return true;
  }
  [[nodiscard]] bool push_back(const T& value) noexcept { return insert(size_, value); }

 private:
  T* data_ = nullptr;  // from std::realloc, owned
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace include_doctest::detail
