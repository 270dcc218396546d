// include-doctest - the engine's host interface over the Rust glue's table

#include "rustc_host.hpp"

#include <cstdint>
#include <cstring>  // std::strlen
#include "include_doctest/detail/traits.hpp"

namespace include_doctest::rustc {
namespace {

// Collects text the glue writes back. Appending can only fail by running
// out of memory, which must not unwind into Rust.
struct TextSink {
  // Turns the engine's operations into calls through the glue's function table, with plain return
  // values in place of status codes and out-parameters. The wrappers all go through call, which
  // keeps the first failure and skips the table from then on, so the engine can run to its end on
  // placeholders before failure() is checked. Handles are lent with get() and given up with
  // release() where the glue consumes them. Text comes back in pieces through append_text into a
  // TextSink on the wrapper's stack.
  detail::String text;
};

// `ctx` must be the TextSink passed along with this function. An exception becomes a status here
// because noexcept would otherwise end the process.
idt1_status append_text(void* ctx, const char* ptr, std::size_t len) noexcept {
  try {
    static_cast<TextSink*>(ctx)->text.append(detail::Str(ptr, len));
    return IDT1_OK;
  } catch (...) {
    return IDT1_ERROR;
  }
}

// "the host operation NAME failed" for every operation, from the one list
// that also lays out the table, so that a message cannot name another slot.
#define INCLUDE_DOCTEST_FAILED(name, return_type, params) \
  "the host operation " #name " failed",
constexpr const char* operation_failed[] = {IDT1_HOST_OPERATIONS(INCLUDE_DOCTEST_FAILED)};
#undef INCLUDE_DOCTEST_FAILED
// Without its comma an entry would merge with the next string literal and shift the later
// messages; the count catches that.
static_assert(sizeof operation_failed / sizeof operation_failed[0] ==
              idt1_host_slot_count);

}  // namespace

// An operation's slot in the table and the message for its failure.
#define INCLUDE_DOCTEST_OP(name) \
  &idt1_host_table::name, operation_failed[idt1_host_slot_##name]

RustcHost::RustcHost(const idt1_host_table& table) noexcept : table_(table) {}

// Params come from the table's field and Args from the wrapper, and the cast joins them pairwise,
// so both packs need the same length.
template <class... Params, class... Args>
bool RustcHost::call(idt1_status (*idt1_host_table::*fn)(void*, Params...),
                     const char* what, Args... args) noexcept {
  // Keeps the first failure as the one reported, and keeps placeholder handles from later steps
  // away from the glue.
  if (failure_ != nullptr) return false;
  const auto f = table_.*fn;
  // A null slot counts as a failed operation rather than being called.
  if (f == nullptr || f(table_.ctx, static_cast<Params>(args)...) != IDT1_OK) {
    failure_ = what;
    return false;
  }
  return true;
}

detail::String RustcHost::text(idt1_status (*idt1_host_table::*fn)(void*, idt1_handle,
                                                                   idt1_sink, void*),
                               const char* what, idt1_handle h) {
  TextSink sink;
  idt1_sink append = append_text;
  // Pieces received before a failure are dropped, so a partial text is never returned.
  if (!call(fn, what, h, append, static_cast<void*>(&sink))) return {};
  return detail::move(sink.text);
}

// False means either an empty stream or a failure, and `first` is left alone in both cases; only
// failure() tells them apart.
bool RustcHost::first_tree(const TokenStream& stream, TokenTree& first) {
  idt1_handle tree = 0;
  if (!call(INCLUDE_DOCTEST_OP(first_tree), stream.get(), &tree) || tree == 0) {
    return false;
  }
  first = TokenTree(tree);
  return true;
}

TokenKind RustcHost::kind(const TokenTree& tree) {
  std::uint32_t k = 0;
  if (!call(INCLUDE_DOCTEST_OP(kind), tree.get(), &k)) return TokenKind::punct;
  switch (k) {
    case IDT1_KIND_GROUP:
      return TokenKind::group;
    case IDT1_KIND_IDENT:
      return TokenKind::ident;
    case IDT1_KIND_PUNCT:
      return TokenKind::punct;
    case IDT1_KIND_LITERAL:
      return TokenKind::literal;
    default:
      // Recorded like a failed call, so the operations after it stop reaching the table too.
      if (failure_ == nullptr) failure_ = "the host returned an unknown token kind";
      return TokenKind::punct;
  }
}

// The handle starts at 0 and is written only on success, so a failure yields span 0. The other
// wrappers that return handles rely on the same rule.
Span RustcHost::span(const TokenTree& tree) {
  idt1_handle s = 0;
  (void)call(INCLUDE_DOCTEST_OP(tree_span), tree.get(), &s);
  return Span{s};
}

detail::String RustcHost::to_string(const TokenTree& tree) {
  return text(INCLUDE_DOCTEST_OP(tree_text), tree.get());
}

RustcHost::Literal RustcHost::as_literal(const TokenTree& tree) {
  idt1_handle l = 0;
  (void)call(INCLUDE_DOCTEST_OP(as_literal), tree.get(), &l);
  return Literal(l);
}

Span RustcHost::span(const Literal& literal) {
  idt1_handle s = 0;
  (void)call(INCLUDE_DOCTEST_OP(literal_span), literal.get(), &s);
  return Span{s};
}

detail::String RustcHost::to_string(const Literal& literal) {
  return text(INCLUDE_DOCTEST_OP(literal_text), literal.get());
}

Delimiter RustcHost::delimiter(const TokenTree& tree) {
  std::uint32_t d = IDT1_DELIMITER_NONE;
  // The placeholder is a parenthesis, so a failed read does not look like an invisible group.
  if (!call(INCLUDE_DOCTEST_OP(group_delimiter), tree.get(), &d))
    return Delimiter::parenthesis;
  switch (d) {
    case IDT1_DELIMITER_PARENTHESIS:
      return Delimiter::parenthesis;
    case IDT1_DELIMITER_BRACE:
      return Delimiter::brace;
    case IDT1_DELIMITER_BRACKET:
      return Delimiter::bracket;
    case IDT1_DELIMITER_NONE:
      return Delimiter::none;
    default:
      if (failure_ == nullptr) failure_ = "the host returned an unknown delimiter";
      return Delimiter::parenthesis;
  }
}

RustcHost::TokenStream RustcHost::group_stream(const TokenTree& tree) {
  idt1_handle s = 0;
  (void)call(INCLUDE_DOCTEST_OP(group_stream), tree.get(), &s);
  return TokenStream(s);
}

// A failure also gives 0, which looks like an empty stream until failure() is checked.
std::uint32_t RustcHost::tree_count(const TokenStream& stream) {
  std::uint32_t n = 0;
  (void)call(INCLUDE_DOCTEST_OP(tree_count), stream.get(), &n);
  return n;
}

// True only for a variable that is set, even to an empty value. Unset and failed both return false
// and leave `value` as it was.
bool RustcHost::env_var(const char* name, detail::String& value) {
  TextSink sink;
  idt1_sink append = append_text;
  std::uint32_t present = 0;
  if (!call(INCLUDE_DOCTEST_OP(env_var), name, std::strlen(name), &present, append,
            static_cast<void*>(&sink)) ||
      present == 0)
    return false;
  value = detail::move(sink.text);
  return true;
}

Span RustcHost::call_site() {
  idt1_handle s = 0;
  (void)call(INCLUDE_DOCTEST_OP(call_site), &s);
  return Span{s};
}

RustcHost::Literal RustcHost::string_literal(detail::Str text) {
  idt1_handle l = 0;
  (void)call(INCLUDE_DOCTEST_OP(string_literal), text.data(), text.size(), &l);
  return Literal(l);
}

// Taken by value and released because the glue consumes the literal. The release happens even when
// an earlier failure skips the call; the glue still frees the object when the expansion ends.
RustcHost::TokenTree RustcHost::tree(Literal literal) {
  idt1_handle t = 0;
  (void)call(INCLUDE_DOCTEST_OP(literal_tree), literal.release(), &t);
  return TokenTree(t);
}

RustcHost::TokenTree RustcHost::ident(detail::Str text, Span span) {
  idt1_handle t = 0;
  (void)call(INCLUDE_DOCTEST_OP(ident), text.data(), text.size(), span.id, &t);
  return TokenTree(t);
}

RustcHost::TokenTree RustcHost::punct(char ch, Spacing spacing) {
  idt1_handle t = 0;
  // The cast of `ch` below goes through unsigned char to avoid sign extension: where char is
  // signed, byte 0xE9 is -23 and would become 4294967273 instead of 233.
  const std::uint32_t s =
      spacing == Spacing::joint ? IDT1_SPACING_JOINT : IDT1_SPACING_ALONE;
  (void)call(INCLUDE_DOCTEST_OP(punct),
             static_cast<std::uint32_t>(static_cast<unsigned char>(ch)), s, &t);
  return TokenTree(t);
}

// Gives up `stream`, so its contents must be pushed before this call.
RustcHost::TokenTree RustcHost::group(Delimiter delimiter, TokenStream stream) {
  std::uint32_t d = IDT1_DELIMITER_NONE;
  switch (delimiter) {
    case Delimiter::parenthesis:
      d = IDT1_DELIMITER_PARENTHESIS;
      break;
    case Delimiter::brace:
      d = IDT1_DELIMITER_BRACE;
      break;
    case Delimiter::bracket:
      d = IDT1_DELIMITER_BRACKET;
      break;
    case Delimiter::none:
      d = IDT1_DELIMITER_NONE;
      break;
  }
  idt1_handle t = 0;
  (void)call(INCLUDE_DOCTEST_OP(group), d, stream.release(), &t);
  return TokenTree(t);
}

// Changes the tree in place; its handle stays valid.
void RustcHost::set_span(TokenTree& tree, Span span) {
  (void)call(INCLUDE_DOCTEST_OP(set_span), tree.get(), span.id);
}

RustcHost::TokenStream RustcHost::new_stream() {
  idt1_handle s = 0;
  (void)call(INCLUDE_DOCTEST_OP(new_stream), &s);
  return TokenStream(s);
}

// Only `tree` is consumed; `stream` keeps its handle and can take more trees.
void RustcHost::push(TokenStream& stream, TokenTree tree) {
  (void)call(INCLUDE_DOCTEST_OP(push), stream.get(), tree.release());
}

void RustcHost::track_path(detail::Str path) {
  (void)call(INCLUDE_DOCTEST_OP(track_path), path.data(), path.size());
}

}  // namespace include_doctest::rustc
