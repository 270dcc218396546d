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

/// The base directory for `path`: the value of CARGO_MANIFEST_DIR (raw bytes;
/// empty counts as set) for a relative path, nothing for an absolute one,
/// which never consults the environment. Fails at `call_site` when the
/// variable is needed and absent.
[[nodiscard]] Result<std::string> base_directory(std::string_view path, Span call_site);

/// `path` joined to `base`: an absolute path replaces the base; a relative
/// one follows it after a "/" that is added only when the base is non-empty
/// and does not already end in one.
[[nodiscard]] std::string join_path(std::string_view base, std::string_view path);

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
  Result<std::string> base = base_directory(parsed->path, h.call_site());
  if (!base) return std::move(base).error();
  const std::string full = join_path(*base, parsed->path);
  // Declared even if the open fails, so that creating the file rebuilds.
  if (full.find('\0') == std::string::npos) h.track_path(full);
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
