// include-doctest - what the engine needs of a compiler host
#pragma once

#include <cstdint>
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/string.hpp"
#include "include_doctest/detail/traits.hpp"
#include "include_doctest/error.hpp"

namespace include_doctest {

enum class TokenKind : std::uint8_t { group, ident, punct, literal };
enum class Delimiter : std::uint8_t { parenthesis, brace, bracket, none };
enum class Spacing : std::uint8_t { alone, joint };

/// The token operations the engine uses, and nothing more. A host supplies
/// three token types (`TokenStream`, `TokenTree`, `Literal`) that the engine
/// only moves around and hands back; it never looks inside them. Text goes
/// in as views valid for the call and comes out as owned strings.
///
/// Operations cannot fail from the engine's point of view: a host that meets
/// an internal failure records it, returns a harmless placeholder, and
/// reports the failure itself once the expansion returns.
template <class H>
concept Host = requires(H& h, const typename H::TokenStream& stream,
                        typename H::TokenStream& out,
                        typename H::TokenStream owned_stream,
                        const typename H::TokenTree& tree,
                        typename H::TokenTree& mut_tree, typename H::TokenTree owned_tree,
                        const typename H::Literal& literal,
                        typename H::Literal owned_literal, detail::Str text, Span span,
                        char ch, Delimiter delimiter, Spacing spacing, const char* name,
                        detail::String& value) {
  // Reading: the first token tree of a stream into `mut_tree`, false when
  // the stream is empty; a tree's kind, span and text.
  { h.first_tree(stream, mut_tree) } -> detail::same_as<bool>;
  { h.kind(tree) } -> detail::same_as<TokenKind>;
  { h.span(tree) } -> detail::same_as<Span>;
  { h.to_string(tree) } -> detail::same_as<detail::String>;
  // Precondition: kind(tree) == TokenKind::literal.
  { h.as_literal(tree) } -> detail::same_as<typename H::Literal>;
  { h.span(literal) } -> detail::same_as<Span>;
  // The literal as written: prefix, quotes, hashes, raw contents, suffix.
  { h.to_string(literal) } -> detail::same_as<detail::String>;
  // Precondition for these two: kind(tree) == TokenKind::group.
  { h.delimiter(tree) } -> detail::same_as<Delimiter>;
  // The group's contents as a new stream; the tree stays as it is.
  { h.group_stream(tree) } -> detail::same_as<typename H::TokenStream>;
  // The number of token trees in the stream, saturating at UINT32_MAX.
  { h.tree_count(stream) } -> detail::same_as<std::uint32_t>;

  // Making: new tokens carry the call-site span unless given one.
  { h.call_site() } -> detail::same_as<Span>;
  // A suffix-free string literal whose value is exactly `text`.
  { h.string_literal(text) } -> detail::same_as<typename H::Literal>;
  { h.tree(detail::move(owned_literal)) } -> detail::same_as<typename H::TokenTree>;
  // A plain identifier; `text` is a valid one.
  { h.ident(text, span) } -> detail::same_as<typename H::TokenTree>;
  // `ch` is an operator character.
  { h.punct(ch, spacing) } -> detail::same_as<typename H::TokenTree>;
  {
    h.group(delimiter, detail::move(owned_stream))
    } -> detail::same_as<typename H::TokenTree>;
  { h.set_span(mut_tree, span) } -> detail::same_as<void>;
  { h.new_stream() } -> detail::same_as<typename H::TokenStream>;
  { h.push(out, detail::move(owned_tree)) } -> detail::same_as<void>;

  // Declares a file the expansion depends on, so the build tool can rebuild
  // when it changes; a host without such a facility ignores it. `text` is
  // UTF-8 without NUL bytes.
  { h.track_path(text) } -> detail::same_as<void>;

  // The environment variable `name` (a C string) as the compiler's process
  // sees it: false when unset, else true with its raw bytes in `value`
  // (possibly none: set to nothing is still set).
  { h.env_var(name, value) } -> detail::same_as<bool>;
};

}  // namespace include_doctest
