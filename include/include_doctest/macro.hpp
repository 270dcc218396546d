// include-doctest - the macro's entry, for any host
#pragma once

#include <cstddef>
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/detail/literal.hpp"
#include "include_doctest/detail/traits.hpp"
#include "include_doctest/error.hpp"
#include "include_doctest/host.hpp"

namespace include_doctest {

/// Where the doctest text goes: `allocate` is called at most once, with the
/// text's exact size (never 0), and returns room for it, or null when there
/// is no memory for it.
struct TextTarget {
  void* ctx = nullptr;
  char* (*allocate)(void* ctx, std::size_t size) noexcept = nullptr;
};

/// Reads, classifies and renders the file at `path` into `target`, the
/// whole job apart from tokens; returns the text's size. Messages name the
/// file as `shown` and report at `span`.
[[nodiscard]] Result<std::size_t> expand_file_into(Str path, Str shown, Span span,
                                                   TextTarget target);

/// Whether `path` is absolute by the rules of the platform the engine runs
/// on; such a path is used as it is and never consults the environment.
[[nodiscard]] bool is_absolute_path(Str path) noexcept;

/// `path` joined to `base`: an absolute path replaces the base; a relative
/// one follows it after a separator that is added only when the base is
/// non-empty and does not already end in one.
[[nodiscard]] String join_paths(Str base, Str path);

/// Whether `path` can be declared to the build tool as a dependency: a path
/// with a NUL byte names no file, and the compiler takes only UTF-8 paths.
[[nodiscard]] bool is_trackable_path(Str path) noexcept;

/// The macro's argument: the path as the literal spells it, and the span of
/// the literal.
struct Input {
  detail::String path;
  Span span;
};

/// Reads the first token tree of the argument; whatever follows is ignored.
template <Host H>
[[nodiscard]] Result<Input> parse_input(H& h, const typename H::TokenStream& input) {
  typename H::TokenTree first;
  if (!h.first_tree(input, first)) {
    return Error::new_static("expected filename, found empty parameter list",
                             h.call_site());
  }
  // A macro_rules! fragment ($p:literal, $p:expr) reaches the macro wrapped
  // in an invisible group, once per level of wrapping: look through each
  // that holds a single tree, as the compiler's own include_str! does.
  while (h.kind(first) == TokenKind::group && h.delimiter(first) == Delimiter::none) {
    const typename H::TokenStream inner = h.group_stream(first);
    typename H::TokenTree only;
    if (h.tree_count(inner) != 1 || !h.first_tree(inner, only)) break;
    first = detail::move(only);
  }
  const Span span = h.span(first);
  if (h.kind(first) != TokenKind::literal) {
    detail::String message("expected literal, found \"");
    message += h.to_string(first);
    message += '"';
    return Error::new_owned(detail::move(message), span);
  }
  Result<detail::String> path = tokenmanip::parse_literal(h, h.as_literal(first));
  if (!path) return detail::move(path).error();
  return Input{detail::move(*path), span};
}

namespace detail {

inline char* allocate_in_buffer(void* ctx, std::size_t size) noexcept {
  auto* buffer = static_cast<ByteBuffer*>(ctx);
  if (!buffer->reserve(size)) return nullptr;
  buffer->set_size(size);
  return buffer->data();
}

}  // namespace detail

/// The expansion: the argument's file as one string literal, or an error.
template <Host H>
[[nodiscard]] Result<typename H::TokenStream> macro_main(
    H& h, const typename H::TokenStream& input) {
  Result<Input> parsed = parse_input(h, input);
  if (!parsed) return detail::move(parsed).error();
  detail::String base;
  if (!is_absolute_path(parsed->path) && !h.env_var("CARGO_MANIFEST_DIR", base)) {
    return Error::new_static("the CARGO_MANIFEST_DIR environment variable is not set",
                             h.call_site());
  }
  const detail::String full = join_paths(base, parsed->path);
  // Declared even if the open fails, so that creating the file rebuilds.
  if (is_trackable_path(full)) h.track_path(full);
  detail::ByteBuffer text;
  Result<std::size_t> size = expand_file_into(
      full, parsed->path, parsed->span, TextTarget{&text, detail::allocate_in_buffer});
  if (!size) return detail::move(size).error();
  auto out = h.new_stream();
  h.push(out, h.tree(h.string_literal(text.view())));
  return out;
}

/// The macro body: the expansion, or a compile-error invocation.
template <Host H>
[[nodiscard]] typename H::TokenStream include_doctest(
    H& h, const typename H::TokenStream& input) {
  Result<typename H::TokenStream> out = macro_main(h, input);
  if (!out) return tokenmanip::compile_error(h, out.error());
  return detail::move(*out);
}

}  // namespace include_doctest
