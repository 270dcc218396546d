// include-doctest - a growable byte buffer that reports running out of memory
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

namespace include_doctest::detail {

/// A move-only run of bytes for the file and the doctest text: large, so
/// growing it can fail, and does so by returning false rather than
/// throwing, so that the engine can say which file was too large. New bytes
/// are not initialised: clearing them would touch every page twice.
class ByteBuffer {
 public:
  ByteBuffer() noexcept = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  // Freeing and growing are out of line (src/memory.cpp), so that a unit
  // holding a buffer parses no <cstdlib>.
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  [[nodiscard]] char* data() noexcept { return data_; }
  [[nodiscard]] const char* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] Str view() const noexcept {
    return size_ == 0 ? Str() : Str(data_, size_);
  }

  /// Makes room for at least `n` bytes in all; false if memory ran out, in
  /// which case the buffer is as it was.
  [[nodiscard]] bool reserve(std::size_t n) noexcept { return n <= capacity_ || grow(n); }
  /// Room for `n` more bytes, growing by at least half again so that
  /// appending stays linear.
  [[nodiscard]] bool reserve_more(std::size_t n) noexcept {
    if (capacity_ - size_ >= n) return true;
    const std::size_t need = size_ + n;
    if (need < size_) return false;  // overflow
    const std::size_t grown = capacity_ + capacity_ / 2;
    return reserve(grown > need ? grown : need);
  }
  /// Sets the size within the capacity; bytes beyond the old size are
  /// whatever was written there.
  void set_size(std::size_t n) noexcept { size_ = n <= capacity_ ? n : capacity_; }
  /// The unused capacity, for writing into before `set_size`.
  [[nodiscard]] char* end() noexcept { return data_ + size_; }
  [[nodiscard]] std::size_t room() const noexcept { return capacity_ - size_; }
  /// Gives up the bytes, leaving the buffer empty; the caller frees them
  /// with std::free.
  [[nodiscard]] char* release() noexcept {
    char* const data = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return data;
  }

 private:
  [[nodiscard]] bool grow(std::size_t n) noexcept;

  char* data_ = nullptr;  // from std::malloc, owned
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace include_doctest::detail
