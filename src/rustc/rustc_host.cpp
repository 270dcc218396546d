// include-doctest - the engine's host interface over the Rust glue's table

#include "rustc_host.hpp"

#include <cstdint>
#include <cstdlib>  // std::getenv
#include <cstring>  // std::strlen

namespace include_doctest::rustc {
namespace {

// Collects text the glue writes back. Appending can only fail by running
// out of memory, which must not unwind into Rust.
struct TextSink {
  detail::String text;
};

idt1_status append_text(void* ctx, const char* ptr, std::size_t len) noexcept {
  try {
    static_cast<TextSink*>(ctx)->text.append(std::string_view(ptr, len));
    return IDT1_OK;
  } catch (...) {
    return IDT1_ERROR;
  }
}

}  // namespace

RustcHost::RustcHost(const idt1_host_table& table) noexcept : table_(table) {}

template <class... Params, class... Args>
bool RustcHost::call(idt1_status (*idt1_host_table::*fn)(void*, Params...),
                     const char* what, Args... args) noexcept {
  if (failure_ != nullptr) return false;
  const auto f = table_.*fn;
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
  if (!call(fn, what, h, append, static_cast<void*>(&sink))) return {};
  return std::move(sink.text);
}

bool RustcHost::first_tree(const TokenStream& stream, TokenTree& first) {
  idt1_handle tree = 0;
  if (!call(&idt1_host_table::first_tree, "the host operation first_tree failed",
            stream.get(), &tree) ||
      tree == 0) {
    return false;
  }
  first = TokenTree(tree);
  return true;
}

TokenKind RustcHost::kind(const TokenTree& tree) {
  std::uint32_t k = 0;
  if (!call(&idt1_host_table::kind, "the host operation kind failed", tree.get(), &k))
    return TokenKind::punct;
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
      if (failure_ == nullptr) failure_ = "the host returned an unknown token kind";
      return TokenKind::punct;
  }
}

Span RustcHost::span(const TokenTree& tree) {
  idt1_handle s = 0;
  (void)call(&idt1_host_table::tree_span, "the host operation tree_span failed",
             tree.get(), &s);
  return Span{s};
}

detail::String RustcHost::to_string(const TokenTree& tree) {
  return text(&idt1_host_table::tree_text, "the host operation tree_text failed",
              tree.get());
}

RustcHost::Literal RustcHost::as_literal(const TokenTree& tree) {
  idt1_handle l = 0;
  (void)call(&idt1_host_table::as_literal, "the host operation as_literal failed",
             tree.get(), &l);
  return Literal(l);
}

Span RustcHost::span(const Literal& literal) {
  idt1_handle s = 0;
  (void)call(&idt1_host_table::literal_span, "the host operation literal_span failed",
             literal.get(), &s);
  return Span{s};
}

detail::String RustcHost::to_string(const Literal& literal) {
  return text(&idt1_host_table::literal_text, "the host operation literal_text failed",
              literal.get());
}

// Until the glue's table offers the group and environment operations
// (version 2), invisible groups stay opaque and the environment is the
// process's own.
#if IDT1_VERSION >= 2
Delimiter RustcHost::delimiter(const TokenTree& tree) {
  std::uint32_t d = IDT1_DELIMITER_NONE;
  if (!call(&idt1_host_table::group_delimiter,
            "the host operation group_delimiter failed", tree.get(), &d))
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
  (void)call(&idt1_host_table::group_stream, "the host operation group_stream failed",
             tree.get(), &s);
  return TokenStream(s);
}

std::uint32_t RustcHost::tree_count(const TokenStream& stream) {
  std::uint32_t n = 0;
  (void)call(&idt1_host_table::tree_count, "the host operation tree_count failed",
             stream.get(), &n);
  return n;
}

bool RustcHost::env_var(const char* name, detail::String& value) {
  TextSink sink;
  idt1_sink append = append_text;
  std::uint32_t present = 0;
  if (!call(&idt1_host_table::env_var, "the host operation env_var failed", name,
            std::strlen(name), &present, append, static_cast<void*>(&sink)) ||
      present == 0)
    return false;
  value = std::move(sink.text);
  return true;
}
#else
Delimiter RustcHost::delimiter(const TokenTree& /*tree*/) { return Delimiter::none; }

RustcHost::TokenStream RustcHost::group_stream(const TokenTree& /*tree*/) { return {}; }

std::uint32_t RustcHost::tree_count(const TokenStream& /*stream*/) { return 0; }

bool RustcHost::env_var(const char* name, detail::String& value) {
  const char* found = std::getenv(name);
  if (found == nullptr) return false;
  value = detail::String(found);
  return true;
}
#endif

Span RustcHost::call_site() {
  idt1_handle s = 0;
  (void)call(&idt1_host_table::call_site, "the host operation call_site failed", &s);
  return Span{s};
}

RustcHost::Literal RustcHost::string_literal(std::string_view text) {
  idt1_handle l = 0;
  (void)call(&idt1_host_table::string_literal, "the host operation string_literal failed",
             text.data(), text.size(), &l);
  return Literal(l);
}

RustcHost::TokenTree RustcHost::tree(Literal literal) {
  idt1_handle t = 0;
  (void)call(&idt1_host_table::literal_tree, "the host operation literal_tree failed",
             literal.release(), &t);
  return TokenTree(t);
}

RustcHost::TokenTree RustcHost::ident(std::string_view text, Span span) {
  idt1_handle t = 0;
  (void)call(&idt1_host_table::ident, "the host operation ident failed", text.data(),
             text.size(), span.id, &t);
  return TokenTree(t);
}

RustcHost::TokenTree RustcHost::punct(char ch, Spacing spacing) {
  idt1_handle t = 0;
  const std::uint32_t s =
      spacing == Spacing::joint ? IDT1_SPACING_JOINT : IDT1_SPACING_ALONE;
  (void)call(&idt1_host_table::punct, "the host operation punct failed",
             static_cast<std::uint32_t>(static_cast<unsigned char>(ch)), s, &t);
  return TokenTree(t);
}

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
  (void)call(&idt1_host_table::group, "the host operation group failed", d,
             stream.release(), &t);
  return TokenTree(t);
}

void RustcHost::set_span(TokenTree& tree, Span span) {
  (void)call(&idt1_host_table::set_span, "the host operation set_span failed", tree.get(),
             span.id);
}

RustcHost::TokenStream RustcHost::new_stream() {
  idt1_handle s = 0;
  (void)call(&idt1_host_table::new_stream, "the host operation new_stream failed", &s);
  return TokenStream(s);
}

void RustcHost::push(TokenStream& stream, TokenTree tree) {
  (void)call(&idt1_host_table::push, "the host operation push failed", stream.get(),
             tree.release());
}

void RustcHost::track_path(std::string_view path) {
  (void)call(&idt1_host_table::track_path, "the host operation track_path failed",
             path.data(), path.size());
}

}  // namespace include_doctest::rustc
