// include-doctest - the argument literal and compile-error tokens
#pragma once

#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/detail/string.hpp"
#include "include_doctest/detail/traits.hpp"
#include "include_doctest/error.hpp"
#include "include_doctest/host.hpp"

namespace include_doctest::tokenmanip {

using detail::messages::escapes_unsupported;
using detail::messages::not_a_string_literal;

/// The path text of a plain string literal, or of a raw one without hashes,
/// read from the literal as written. Everything else is refused.
template <Host H>
[[nodiscard]] Result<detail::String> parse_literal(H& h,
                                                   const typename H::Literal& literal) {
  const Span span = h.span(literal);
  const detail::String written = h.to_string(literal);
  detail::Str s = written;
  if (!s.ends_with('"')) return Error::new_static(not_a_string_literal, span);
  s.remove_suffix(1);
  const bool raw = s.starts_with('r');
  if (raw) s.remove_prefix(1);
  if (!s.starts_with('"')) return Error::new_static(not_a_string_literal, span);
  s.remove_prefix(1);
  if (!raw && s.find('\\') != detail::Str::npos)
    return Error::new_static(escapes_unsupported, span);
  return detail::String(s);
}

/// `compile_error!("message")`, every token at the error's span so that the
/// compiler points at the offending token rather than the whole invocation.
template <Host H>
[[nodiscard]] typename H::TokenStream compile_error(H& h, const Error& error) {
  const Span span = error.span();
  auto ident = h.ident("compile_error", span);
  auto bang = h.punct('!', Spacing::joint);
  h.set_span(bang, span);
  auto message = h.tree(h.string_literal(error.message()));
  h.set_span(message, span);
  auto args = h.new_stream();
  h.push(args, detail::move(message));
  auto group = h.group(Delimiter::parenthesis, detail::move(args));
  h.set_span(group, span);

  auto out = h.new_stream();
  h.push(out, detail::move(ident));
  h.push(out, detail::move(bang));
  h.push(out, detail::move(group));
  return out;
}

}  // namespace include_doctest::tokenmanip
