// include-doctest - growing and freeing the string and the byte buffer:
// out of line, since it happens rarely and each unit would compile it again

#include <cstddef>
#include <cstdint>  // PTRDIFF_MAX
#include <cstdlib>  // std::realloc, std::free
#include <cstring>  // std::memcpy
#include <new>      // ::operator new

#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/string.hpp"

namespace include_doctest {

String& String::append(Str s) {
  reserve(size_ + s.size());
  if (!s.empty()) std::memcpy(data_ + size_, s.data(), s.size());
  size_ += s.size();
  data_[size_] = '\0';
  return *this;
}

void String::reserve(std::size_t n) {
  if (data_ != nullptr && n <= capacity_) return;
  std::size_t capacity = capacity_ < 15 ? 15 : capacity_;
  while (capacity < n) capacity *= 2;
  char* grown = static_cast<char*>(::operator new(capacity + 1));
  if (size_ != 0) std::memcpy(grown, data_, size_);
  grown[size_] = '\0';
  ::operator delete(data_);
  data_ = grown;
  capacity_ = capacity;
}

namespace detail {

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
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

ByteBuffer::~ByteBuffer() { std::free(data_); }

bool ByteBuffer::grow(std::size_t n) noexcept {
  // No object may be larger than the difference of two pointers can say.
  if (n > static_cast<std::size_t>(PTRDIFF_MAX)) return false;
  void* grown = std::realloc(data_, n == 0 ? 1 : n);
  if (grown == nullptr) return false;
  data_ = static_cast<char*>(grown);
  capacity_ = n;
  return true;
}

}  // namespace detail
}  // namespace include_doctest
