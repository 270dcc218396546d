// include-doctest - the macro's argument: its token trees and literals

#include "include_doctest/detail/messages.hpp"
#include "macro.hpp"

namespace include_doctest {

Result<Tree> Tokens::tree(std::size_t index, std::size_t end) const {
  const idt1_token& r = records[index];
  const bool known = r.kind <= IDT1_KIND_LITERAL &&
                     (r.kind != IDT1_KIND_GROUP || r.delimiter <= IDT1_DELIMITER_NONE) &&
                     (r.kind != IDT1_KIND_PUNCT || r.spacing <= IDT1_SPACING_JOINT);
  const std::size_t inside = r.kind == IDT1_KIND_GROUP ? r.count : 0;
  // Compared rather than added, which could wrap where size_t is 32 bits.
  if (!known || r.len > text.size() || r.text > text.size() - r.len ||
      inside > end - index - 1) {
    detail::String what(detail::messages::malformed_record);
    append_decimal(what, index);
    return Error::new_owned(internal_error_message(what), call_site);
  }
  return Tree{index, index + 1 + inside, r, text.substr(r.text, r.len)};
}

namespace {

Error expected_here(detail::Str expected, const Tree& found) {
  detail::String message(expected);
  message += ", found \"";
  message += found.text;
  message += '"';
  return Error::new_owned(detail::move(message), found.span());
}

// The value of the literal that the top-level tree `tree` is or wraps;
// `expected` says what should have been there if it is no literal.
Result<detail::String> literal_value(const Tokens& input, Tree tree, detail::Str expected,
                                     Span& span) {
  // A macro_rules! fragment ($p:literal, $p:expr) reaches the macro wrapped
  // in an invisible group, once per level of wrapping: look through each
  // that holds a single tree, as the compiler's own include_str! does.
  while (tree.is_invisible_group() && tree.record.count > 0) {
    Result<Tree> only = input.tree(tree.index + 1, tree.end);
    if (!only) return detail::move(only).error();
    if (only->end != tree.end) break;
    tree = detail::move(*only);
  }
  span = tree.span();
  if (tree.record.kind != IDT1_KIND_LITERAL) return expected_here(expected, tree);
  return parse_literal(tree.text, span);
}

bool is_comma(const Tree& tree) {
  return tree.record.kind == IDT1_KIND_PUNCT && tree.text == detail::Str(",");
}

}  // namespace

Result<Input> parse_input(const Tokens& input) {
  if (input.count == 0) {
    return Error::new_static(detail::messages::empty_argument, call_site);
  }
  Input in;
  // The trees in turn: the path, `,`, the region, `,`; each optional from
  // the first one missing on.
  Result<Tree> tree = input.tree(0, input.count);
  if (!tree) return detail::move(tree).error();
  Result<detail::String> path =
      literal_value(input, *tree, detail::messages::expected_literal, in.span);
  if (!path) return detail::move(path).error();
  in.path = detail::move(*path);
  for (int step = 0; tree->end != input.count; ++step) {
    tree = input.tree(tree->end, input.count);
    if (!tree) return detail::move(tree).error();
    if (step == 1) {
      Result<detail::String> region =
          literal_value(input, *tree, detail::messages::after_comma, in.region_span);
      if (!region) return detail::move(region).error();
      in.has_region = true;
      in.region = detail::move(*region);
    } else if (step > 2 || !is_comma(*tree)) {
      return expected_here(
          step == 0 ? detail::messages::after_path : detail::messages::after_region,
          *tree);
    }
  }
  return in;
}

Result<detail::String> parse_literal(detail::Str written, Span span) {
  detail::Str s = written;
  if (!s.ends_with('"'))
    return Error::new_static(detail::messages::not_a_string_literal, span);
  s.remove_suffix(1);
  const bool raw = s.starts_with('r');
  if (raw) s.remove_prefix(1);
  if (!s.starts_with('"'))
    return Error::new_static(detail::messages::not_a_string_literal, span);
  s.remove_prefix(1);
  if (!raw && s.find('\\') != detail::Str::npos)
    return Error::new_static(detail::messages::escapes_unsupported, span);
  return detail::String(s);
}

}  // namespace include_doctest
