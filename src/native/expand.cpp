// include-doctest - the macro run on native tokens, through the C entry the
// Rust glue calls

#include <cstdint>
#include <new>  // std::bad_alloc
#include <utility>
#include <vector>

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"
#include "rustc/idt1.h"

namespace include_doctest::native {
namespace {

// The native enumerations are the records' codes, so they cross as they are.
static_assert(static_cast<unsigned>(TokenKind::group) == IDT1_KIND_GROUP &&
              static_cast<unsigned>(TokenKind::ident) == IDT1_KIND_IDENT &&
              static_cast<unsigned>(TokenKind::punct) == IDT1_KIND_PUNCT &&
              static_cast<unsigned>(TokenKind::literal) == IDT1_KIND_LITERAL);
static_assert(static_cast<unsigned>(Delimiter::parenthesis) ==
                  IDT1_DELIMITER_PARENTHESIS &&
              static_cast<unsigned>(Delimiter::brace) == IDT1_DELIMITER_BRACE &&
              static_cast<unsigned>(Delimiter::bracket) == IDT1_DELIMITER_BRACKET &&
              static_cast<unsigned>(Delimiter::none) == IDT1_DELIMITER_NONE);
static_assert(static_cast<unsigned>(Spacing::alone) == IDT1_SPACING_ALONE &&
              static_cast<unsigned>(Spacing::joint) == IDT1_SPACING_JOINT);
static_assert(IDT1_CALL_SITE == 0, "the native call site is span 0");

// Records are in preorder, a group directly before its contents. They refer to their text by
// offset and length, not by pointer, so `text` may reallocate while it grows.
struct Flat {
  std::vector<idt1_token> records;
  std::string text;
};

// Each tree's text is what the compiler's to_string gives, as the glue sends it.
void flatten(const TokenStream& stream, Flat& flat) {
  for (const TokenTree& tree : stream.trees) {
    // An index rather than a reference: the recursive call below pushes more records, and a
    // reallocation would leave a reference to this one dangling.
    const std::size_t at = flat.records.size();
    // For a group this covers everything inside it, and the children then append their own text
    // again: "(a)" adds "(a)" and then "a".
    const std::string text = print(tree);
    idt1_token record{};
    record.kind = static_cast<std::uint32_t>(tree.kind());
    record.span = tree.span().id;
    // Taken before the append below, while the end of `text` is still where this tree's bytes will
    // start.
    record.text = static_cast<std::uint32_t>(flat.text.size());
    record.len = static_cast<std::uint32_t>(text.size());
    if (const auto* p = std::get_if<Punct>(&tree.node))
      record.spacing = static_cast<std::uint32_t>(p->spacing);
    flat.text += text;
    flat.records.push_back(record);
    if (const auto* g = std::get_if<Group>(&tree.node)) {
      flat.records[at].delimiter = static_cast<std::uint32_t>(g->delimiter);
      flatten(g->stream, flat);
      // Counts all descendants, not just direct children, so that a reader can jump over the whole
      // group. "(a (b))" from record 0 gives group, a, group, b: the outer count is 4 - 0 - 1 = 3,
      // the inner 4 - 2 - 1 = 1.
      flat.records[at].count = static_cast<std::uint32_t>(flat.records.size() - at - 1);
    }
  }
}

// The engine's answer as tokens; records [begin, end) of it.
TokenStream unflatten(NativeHost& host, const idt1_token* records, std::size_t begin,
                      std::size_t end, std::string_view text) {
  TokenStream out;
  for (std::size_t i = begin; i < end; ++i) {
    const idt1_token& r = records[i];
    const std::string_view t = text.substr(r.text, r.len);
    const Span span{r.span};
    TokenTree tree;
    switch (r.kind) {
      case IDT1_KIND_IDENT:
        tree.node = Ident{std::string(t), false, span};
        break;
      case IDT1_KIND_PUNCT:
        // Needs at least one byte of text; only the first is used.
        tree.node = Punct{t[0], static_cast<Spacing>(r.spacing), span};
        break;
      case IDT1_KIND_GROUP:
        tree.node = Group{static_cast<Delimiter>(r.delimiter),
                          unflatten(host, records, i + 1, i + 1 + r.count, text), span};
        // The recursive call has already read the contents, so they are skipped here. For a group
        // at 2 with a count of 1, the contents are [3, 4) and the loop goes on at 4.
        i += r.count;
        break;
      case IDT1_KIND_STRING:
        // The record holds the bare string value, while a Literal holds source text, quotes and
        // escapes included.
        tree.node = Literal{quote_string(t), span};
        break;
      case IDT1_KIND_PATH:
        // A path is a message to the host, not a token: it adds nothing to the output.
        host.track_path(t);
        continue;
      default:  // IDT1_KIND_ENV: this host reads the environment untracked
        continue;
    }
    out.trees.push_back(std::move(tree));
  }
  return out;
}

}  // namespace

TokenStream run_macro(NativeHost& host, const TokenStream& input) {
  Flat flat;
  flatten(input, flat);
  detail::String dir;
  // An unset variable reaches the engine as a null pointer, which keeps it distinct from one that
  // is set.
  const bool has_dir = host.env_var("CARGO_MANIFEST_DIR", dir);
  idt1_token* records = nullptr;
  std::size_t count = 0;
  char* text = nullptr;
  std::size_t text_len = 0;
  if (idt1_expand(IDT1_VERSION, flat.records.data(), flat.records.size(),
                  flat.text.data(), flat.text.size(), has_dir ? dir.data() : nullptr,
                  dir.size(), &records, &count, &text, &text_len) != IDT1_OK) {
    throw std::bad_alloc();
  }
  // unflatten allocates and may throw, so a destructor frees the engine's arrays. It runs after
  // the returned stream is built, while `records` and `text` are no longer being read.
  struct Free {
    idt1_token* records;
    char* text;
    ~Free() { idt1_free(records, text); }
  } const owner{records, text};
  return unflatten(host, records, 0, count,
                   text_len == 0 ? std::string_view() : std::string_view(text, text_len));
}

ArgumentExpansion expand_tokens(NativeHost& host, const TokenStream& input) {
  const TokenStream output = run_macro(host, input);
  const std::vector<TokenTree>& trees = output.trees;
  const auto literal_value = [](const TokenTree& tree) -> std::optional<std::string> {
    const Literal* literal = std::get_if<Literal>(&tree.node);
    return literal != nullptr ? string_value(literal->text) : std::nullopt;
  };
  // The one string literal is the expansion; its value is what the compiler
  // would see, so it is read back through the literal's escapes.
  if (trees.size() == 1) {
    // A lone tree that is not a string literal falls through both shapes to the internal error at
    // the end.
    if (std::optional<std::string> value = literal_value(trees.front()))
      return ArgumentExpansion{std::move(*value), host.tracked_paths()};
  }
  // compile_error ! ( "message" ), every token at the error's span.
  const Group* group = trees.size() == 3 ? std::get_if<Group>(&trees[2].node) : nullptr;
  // Recognised by shape alone: three trees, the last a group around one string literal. The first
  // two are not compared with any name.
  if (group != nullptr && group->stream.trees.size() == 1) {
    if (std::optional<std::string> message = literal_value(group->stream.trees.front())) {
      // The range is empty when the span is the call site, so an error may come without a
      // position.
      return ArgumentExpansion{
          ArgumentError{std::move(*message), host.range(trees.front().span())},
          host.tracked_paths()};
    }
  }
  return ArgumentExpansion{
      ArgumentError{
          std::string(internal_error_message(detail::messages::not_one_literal)),
          std::nullopt},
      host.tracked_paths()};
}

ArgumentExpansion expand_argument(std::string_view tokens) {
  // One host serves the whole call, because a span's id is a position in that host's own list of
  // ranges: the spans of the input and of errors can be resolved only through it.
  NativeHost host;
  Result<TokenStream> input = lex(host, tokens);
  if (!input) {
    return ArgumentExpansion{ArgumentError{std::string(input.error().message()),
                                           host.range(input.error().span())},
                             host.tracked_paths()};
  }
  return expand_tokens(host, *input);
}

}  // namespace include_doctest::native
