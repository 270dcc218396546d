// include-doctest - the engine's error value, its result type and the
// messages more than one layer builds
#pragma once

#include <cassert>
#include <cstdint>  // std::uint32_t, std::uint64_t
#include <new>      // placement new
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/string.hpp"
#include "include_doctest/detail/traits.hpp"

namespace include_doctest {

/// An opaque source location. The engine only carries spans from the host
/// back to the host; each host maps the id to its own notion of a location.
struct Span {
  std::uint32_t id = 0;
  friend bool operator==(Span, Span) = default;
};

/// The engine's one error value: a message and the span to report it at.
/// A fixed message is a view of static text; a formatted one is owned.
class Error {
 public:
  /// `message` must outlive every copy of the error (a string literal).
  static Error new_static(Str message, Span span) noexcept {
    return Error(message, String(), span);
  }
  static Error new_owned(String message, Span span) noexcept {
    const Str view = message.view();
    return Error(view, detail::move(message), span);
  }
  static Error new_owned(Str message, Span span) {
    return new_owned(String(message), span);
  }

  Error(const Error& other)
      : message_(other.message_), owned_(other.owned_), span_(other.span_) {
    if (!owned_.empty()) message_ = owned_.view();
  }
  Error(Error&& other) noexcept = default;
  Error& operator=(Error other) noexcept {
    message_ = other.message_;
    owned_.swap(other.owned_);
    span_ = other.span_;
    return *this;
  }
  ~Error() = default;

  [[nodiscard]] Str message() const noexcept { return message_; }
  [[nodiscard]] Span span() const noexcept { return span_; }

 private:
  Error(Str m, String owned, Span s) noexcept
      : message_(m), owned_(detail::move(owned)), span_(s) {}

  // Views `owned_` when that is set; moving a String keeps its bytes where
  // they are, so the view survives the move.
  Str message_;
  String owned_;
  Span span_;
};

/// Either a value or an error, in the spirit of LLVM's Expected. Pass errors
/// up with `if (!r) return std::move(r).error();`.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit, so that `return value;` and `return error;` both make a result.
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(T value) : value_(detail::move(value)), ok_(true) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  Result(E error) : error_(detail::move(error)), ok_(false) {}

  Result(const Result& other) requires(
      detail::is_copy_constructible_v<T>&& detail::is_copy_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(other.value_);
    } else {
      ::new (static_cast<void*>(&error_)) E(other.error_);
    }
  }
  Result(Result&& other) noexcept(detail::is_nothrow_move_constructible_v<T>&&
                                      detail::is_nothrow_move_constructible_v<E>)
      : ok_(other.ok_) {
    if (ok_) {
      ::new (static_cast<void*>(&value_)) T(detail::move(other.value_));
    } else {
      ::new (static_cast<void*>(&error_)) E(detail::move(other.error_));
    }
  }
  Result& operator=(Result other) noexcept(
      detail::is_nothrow_move_constructible_v<T>&&
          detail::is_nothrow_move_constructible_v<E>) {
    if (this != &other) {
      destroy();
      ok_ = other.ok_;
      if (ok_) {
        ::new (static_cast<void*>(&value_)) T(detail::move(other.value_));
      } else {
        ::new (static_cast<void*>(&error_)) E(detail::move(other.error_));
      }
    }
    return *this;
  }
  ~Result() { destroy(); }

  [[nodiscard]] bool has_value() const noexcept { return ok_; }
  explicit operator bool() const noexcept { return ok_; }

  T& operator*() & noexcept {
    assert(ok_);
    return value_;
  }
  const T& operator*() const& noexcept {
    assert(ok_);
    return value_;
  }
  T&& operator*() && noexcept {
    assert(ok_);
    return detail::move(value_);
  }
  // Asserts as operator* does. Past the assertion an error still gives
  // null rather than the union's other member: with that, MinGW's g++ 12
  // sees no path that destroys an Error it has not built, and does not warn
  // (-Wfree-nonheap-object) where a Result is assigned in src/rustc/.
  T* operator->() noexcept {
    assert(ok_);
    return ok_ ? &value_ : nullptr;
  }
  const T* operator->() const noexcept {
    assert(ok_);
    return ok_ ? &value_ : nullptr;
  }

  E& error() & noexcept {
    assert(!ok_);
    return error_;
  }
  const E& error() const& noexcept {
    assert(!ok_);
    return error_;
  }
  E&& error() && noexcept {
    assert(!ok_);
    return detail::move(error_);
  }

 private:
  void destroy() noexcept {
    if (ok_) {
      value_.~T();
    } else {
      error_.~E();
    }
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

/// "{description} (os error {number})", the description as the system
/// gives it, with invalid UTF-8 replaced.
[[nodiscard]] String os_error_text(int errnum);

/// "I/O error (file {shown}) {what}: {cause}".
[[nodiscard]] String io_error_message(Str shown, Str what, Str cause);

/// "internal error in include_doctest: {what}": a failure of the engine
/// itself or of a host, which hosts turn into a compile error.
[[nodiscard]] String internal_error_message(Str what);

/// Appends `n` in decimal to `m`.
void append_decimal(String& m, std::uint64_t n);

}  // namespace include_doctest
