// include-doctest - the engine's error value and result type
#pragma once

#include <cassert>
#include <cstdint>  // std::uint32_t
#include <string>
#include <string_view>
#include <utility>  // std::move
#include <variant>

namespace include_doctest {

/// An opaque source location. The engine only carries spans from the host
/// back to the host; each host maps the id to its own notion of a location.
struct Span {
  std::uint32_t id = 0;
  friend bool operator==(Span, Span) = default;
};

/// The engine's one error value: a message and the span to report it at.
/// A fixed message is a view of static text; a formatted one is owned. Kept
/// to three words, since every line of a file travels in a result that
/// could hold one.
class Error {
 public:
  /// `message` must outlive every copy of the error (a string literal).
  static Error new_static(std::string_view message, Span span) noexcept {
    return Error(message, nullptr, span);
  }
  static Error new_owned(std::string message, Span span) {
    auto* owned = new std::string(std::move(message));
    return Error(*owned, owned, span);
  }

  Error(const Error& other)
      : message_(other.message_),
        owned_(other.owned_ != nullptr ? new std::string(*other.owned_) : nullptr),
        span_(other.span_) {
    if (owned_ != nullptr) message_ = *owned_;
  }
  Error(Error&& other) noexcept
      : message_(other.message_), owned_(other.owned_), span_(other.span_) {
    other.owned_ = nullptr;
  }
  Error& operator=(Error other) noexcept {
    std::swap(message_, other.message_);
    std::swap(owned_, other.owned_);
    std::swap(span_, other.span_);
    return *this;
  }
  ~Error() { delete owned_; }

  [[nodiscard]] std::string_view message() const noexcept { return message_; }
  [[nodiscard]] Span span() const noexcept { return span_; }

 private:
  Error(std::string_view m, std::string* owned, Span s) noexcept
      : message_(m), owned_(owned), span_(s) {}

  // Not std::unique_ptr: in C++20 its header drags in <ostream>, which
  // would double the compile time of every file of the engine.
  std::string_view message_;      // views `*owned_` when that is set
  std::string* owned_ = nullptr;  // owned
  Span span_;
};

/// Either a value or an error, in the spirit of LLVM's Expected. Pass errors
/// up with `if (!r) return std::move(r).error();`.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value)
      : v_(std::in_place_index<0>, std::move(value)) {
  }  // NOLINT(google-explicit-constructor)
  Result(E error)
      : v_(std::in_place_index<1>, std::move(error)) {
  }  // NOLINT(google-explicit-constructor)

  [[nodiscard]] bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & noexcept {
    assert(has_value());
    return *std::get_if<0>(&v_);
  }
  const T& operator*() const& noexcept {
    assert(has_value());
    return *std::get_if<0>(&v_);
  }
  T&& operator*() && noexcept {
    assert(has_value());
    return std::move(*std::get_if<0>(&v_));
  }
  T* operator->() noexcept { return std::get_if<0>(&v_); }
  const T* operator->() const noexcept { return std::get_if<0>(&v_); }

  E& error() & noexcept {
    assert(!has_value());
    return *std::get_if<1>(&v_);
  }
  const E& error() const& noexcept {
    assert(!has_value());
    return *std::get_if<1>(&v_);
  }
  E&& error() && noexcept {
    assert(!has_value());
    return std::move(*std::get_if<1>(&v_));
  }

 private:
  std::variant<T, E> v_;
};

}  // namespace include_doctest
