// include-doctest - the engine's host interface over the Rust glue's table
#pragma once

#include <cstdint>
#include "include_doctest/detail/str.hpp"

#include "idt1_host.h"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/error.hpp"
#include "include_doctest/host.hpp"

namespace include_doctest::rustc {

/// A move-only view of a handle in one of the glue's tables. The glue owns
/// the object and frees it when the expansion ends, so destroying a handle
/// does nothing; moving one leaves 0 behind, so a consumed handle cannot be
/// passed on twice by accident.
template <class Tag>
class Handle {
 public:
  Handle() noexcept = default;
  explicit Handle(idt1_handle h) noexcept : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    h_ = other.release();
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() = default;

  [[nodiscard]] idt1_handle get() const noexcept { return h_; }
  [[nodiscard]] idt1_handle release() noexcept {
    const idt1_handle h = h_;
    h_ = 0;
    return h;
  }

 private:
  idt1_handle h_ = 0;
};

/// `include_doctest::Host` over an `idt1_host_table`. A callback that fails
/// records the first failure and makes the operation return a placeholder
/// (an empty text, an empty stream, handle 0); every later operation then
/// returns a placeholder without calling the glue. The caller checks
/// `failure()` once the engine returns.
class RustcHost {
 public:
  using TokenStream = Handle<struct StreamTag>;
  using TokenTree = Handle<struct TreeTag>;
  using Literal = Handle<struct LiteralTag>;

  /// `table` must outlive the host.
  explicit RustcHost(const idt1_host_table& table) noexcept;

  bool first_tree(const TokenStream& stream, TokenTree& first);
  TokenKind kind(const TokenTree& tree);
  Span span(const TokenTree& tree);
  detail::String to_string(const TokenTree& tree);
  Literal as_literal(const TokenTree& tree);
  Span span(const Literal& literal);
  detail::String to_string(const Literal& literal);
  Delimiter delimiter(const TokenTree& tree);
  TokenStream group_stream(const TokenTree& tree);
  std::uint32_t tree_count(const TokenStream& stream);

  Span call_site();
  Literal string_literal(detail::Str text);
  TokenTree tree(Literal literal);
  TokenTree ident(detail::Str text, Span span);
  TokenTree punct(char ch, Spacing spacing);
  TokenTree group(Delimiter delimiter, TokenStream stream);
  void set_span(TokenTree& tree, Span span);
  TokenStream new_stream();
  void push(TokenStream& stream, TokenTree tree);
  void track_path(detail::Str path);
  bool env_var(const char* name, detail::String& value);

  /// The first failure, as static text naming the operation; null if none.
  [[nodiscard]] const char* failure() const noexcept { return failure_; }
  /// Forgets the failure, so the caller can try to report it through the
  /// table. The faults injected for tests stay on.
  void clear_failure() noexcept { failure_ = nullptr; }

 private:
  template <class... Params, class... Args>
  bool call(idt1_status (*idt1_host_table::*fn)(void*, Params...), const char* what,
            Args... args) noexcept;
  detail::String text(idt1_status (*idt1_host_table::*fn)(void*, idt1_handle, idt1_sink,
                                                          void*),
                      const char* what, idt1_handle h);

  const idt1_host_table& table_;
  const char* failure_ = nullptr;
};

static_assert(Host<RustcHost>);

}  // namespace include_doctest::rustc
