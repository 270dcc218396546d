// include-doctest - the macro run on an argument written as source text

#include <utility>

#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"

namespace include_doctest::native {

ArgumentExpansion expand_argument(std::string_view tokens) {
  NativeHost host;
  const auto failed = [&](const Error& error) {
    return ArgumentExpansion{
        ArgumentError{std::string(error.message()), host.range(error.span())},
        host.tracked_paths()};
  };
  Result<TokenStream> input = lex(host, tokens);
  if (!input) return failed(input.error());
  Result<TokenStream> output = macro_main(host, *input);
  if (!output) return failed(output.error());
  // The macro returns one string literal; its value is what the compiler
  // would see, so it is read back through the literal's escapes.
  const std::vector<TokenTree>& trees = output->trees;
  const Literal* literal =
      trees.size() == 1 ? std::get_if<Literal>(&trees.front().node) : nullptr;
  std::optional<std::string> value =
      literal != nullptr ? string_value(literal->text) : std::nullopt;
  if (!value) {
    return failed(Error::new_owned(
        internal_error_message("the expansion is not one string literal"),
        host.call_site()));
  }
  return ArgumentExpansion{std::move(*value), host.tracked_paths()};
}

}  // namespace include_doctest::native
