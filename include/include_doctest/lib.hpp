// include-doctest - the macro's entry and driver
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "include_doctest/error.hpp"
#include "include_doctest/host.hpp"
#include "include_doctest/tokenmanip.hpp"

namespace include_doctest {

/// The macro's argument: the path as the literal spells it, and the span of
/// the argument's first token tree.
struct Input {
  std::string path;
  Span span;
};

/// Whether `path` is absolute by the rules of the platform the engine runs
/// on; such a path is used as it is and never consults the environment.
[[nodiscard]] bool is_absolute_path(std::string_view path) noexcept;

/// `path` joined to `base`: an absolute path replaces the base; a relative
/// one follows it after a separator that is added only when the base is
/// non-empty and does not already end in one.
[[nodiscard]] std::string join_path(std::string_view base, std::string_view path);

/// Whether `path` can be declared to the build tool as a dependency: a path
/// with a NUL byte names no file, and the compiler takes only UTF-8 paths.
[[nodiscard]] bool is_trackable_path(std::string_view path) noexcept;

/// Reads, classifies and renders the file at `path`, the whole job apart
/// from tokens. Messages name the file as `shown` and report at `span`.
[[nodiscard]] Result<std::string> expand_file(std::string_view path,
                                              std::string_view shown, Span span);

/// The message for a failure of the engine itself (out of memory, a fault in
/// a host), which hosts turn into a compile error.
[[nodiscard]] std::string internal_error_message(std::string_view what);

/// Reads the first token tree of the argument; whatever follows is ignored.
template <Host H>
[[nodiscard]] Result<Input> parse_input(H& h, const typename H::TokenStream& input) {
  std::optional<typename H::TokenTree> first = h.first_tree(input);
  if (!first) {
    return Error::new_static("expected filename, found empty parameter list",
                             h.call_site());
  }
  // A macro_rules! fragment ($p:literal, $p:expr) reaches the macro wrapped
  // in an invisible group, once per level of wrapping: look through each
  // that holds a single tree, as the compiler's own include_str! does.
  while (h.kind(*first) == TokenKind::group && h.delimiter(*first) == Delimiter::none) {
    const typename H::TokenStream inner = h.group_stream(*first);
    if (h.tree_count(inner) != 1) break;
    std::optional<typename H::TokenTree> only = h.first_tree(inner);
    if (!only) break;
    first = std::move(only);
  }
  const Span span = h.span(*first);
  if (h.kind(*first) != TokenKind::literal) {
    std::string message = "expected literal, found \"";
    message += h.to_string(*first);
    message += '"';
    return Error::new_owned(std::move(message), span);
  }
  Result<std::string> path = tokenmanip::parse_literal(h, h.as_literal(*first));
  if (!path) return std::move(path).error();
  return Input{std::move(*path), span};
}

/// The expansion: the argument's file as one string literal, or an error.
template <Host H>
[[nodiscard]] Result<typename H::TokenStream> macro_main(
    H& h, const typename H::TokenStream& input) {
  Result<Input> parsed = parse_input(h, input);
  if (!parsed) return std::move(parsed).error();
  std::string base;
  if (!is_absolute_path(parsed->path)) {
    std::optional<std::string> dir = h.env_var("CARGO_MANIFEST_DIR");
    if (!dir) {
      return Error::new_static("the CARGO_MANIFEST_DIR environment variable is not set",
                               h.call_site());
    }
    base = std::move(*dir);
  }
  const std::string full = join_path(base, parsed->path);
  // Declared even if the open fails, so that creating the file rebuilds.
  if (is_trackable_path(full)) h.track_path(full);
  Result<std::string> text = expand_file(full, parsed->path, parsed->span);
  if (!text) return std::move(text).error();
  auto out = h.new_stream();
  h.push(out, h.tree(h.string_literal(*text)));
  return out;
}

/// The macro body: the expansion, or a compile-error invocation.
template <Host H>
[[nodiscard]] typename H::TokenStream include_doctest(
    H& h, const typename H::TokenStream& input) {
  Result<typename H::TokenStream> out = macro_main(h, input);
  if (!out) return tokenmanip::compile_error(h, std::move(out).error());
  return std::move(*out);
}

}  // namespace include_doctest
