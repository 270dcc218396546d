// include-doctest - the macro's rules on tokens, over the records of idt1.h

#include "macro.hpp"

#include <cstdint>
#include <cstring>  // std::memcpy

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/macro.hpp"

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

void Answer::add(idt1_token record) noexcept {
  if (failed_ || !records_.reserve_more(sizeof record)) {
    failed_ = true;
    return;
  }
  std::memcpy(records_.end(), &record, sizeof record);
  records_.set_size(records_.size() + sizeof record);
}

char* Answer::string_room(std::size_t size) noexcept {
  // Offsets and lengths are 32 bits wide.
  if (failed_ || size > UINT32_MAX - text_.size() || !text_.reserve_more(size))
    return nullptr;
  return text_.end();
}

void Answer::push_string(std::size_t size, Span span) noexcept {
  const auto at = static_cast<std::uint32_t>(text_.size());
  text_.set_size(text_.size() + size);
  add({IDT1_KIND_STRING, 0, 0, span.id, at, static_cast<std::uint32_t>(size), 0});
}

void Answer::push(std::uint32_t kind, Span span, detail::Str text, std::uint32_t count,
                  std::uint32_t detail) {
  char* room = string_room(text.size());
  if (room == nullptr) {
    failed_ = true;
    return;
  }
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  const auto at = static_cast<std::uint32_t>(text_.size());
  text_.set_size(text_.size() + text.size());
  add({kind, kind == IDT1_KIND_GROUP ? detail : 0, kind == IDT1_KIND_PUNCT ? detail : 0,
       span.id, at, static_cast<std::uint32_t>(text.size()), count});
}

bool Answer::release(idt1_token*& records, char*& text) noexcept {
  // Never null, so that the host can view even an empty one as a slice.
  if (failed_ || !records_.reserve(1) || !text_.reserve(1)) return false;
  records = reinterpret_cast<idt1_token*>(records_.release());
  text = text_.release();
  return true;
}

void Answer::clear() noexcept {
  records_.set_size(0);
  text_.set_size(0);
  failed_ = false;
}

void compile_error(Answer& out, const Error& error) {
  const Span span = error.span();
  out.push(IDT1_KIND_IDENT, span, "compile_error");
  out.push(IDT1_KIND_PUNCT, span, "!", 0, IDT1_SPACING_JOINT);
  out.push(IDT1_KIND_GROUP, span, "", 1, IDT1_DELIMITER_PARENTHESIS);
  out.push(IDT1_KIND_STRING, span, error.message());
}

namespace {

char* allocate_in_answer(void* ctx, std::size_t size) noexcept {
  return static_cast<Answer*>(ctx)->string_room(size);
}

}  // namespace

Result<bool> macro_main(const Tokens& input, const detail::Str* manifest_dir,
                        Answer& out) {
  Result<Input> parsed = parse_input(input);
  if (!parsed) return detail::move(parsed).error();
  detail::Str base;
  if (!is_absolute_path(parsed->path)) {
    // Declared whether set or not, so that setting it reruns the expansion.
    out.push(IDT1_KIND_ENV, call_site, "CARGO_MANIFEST_DIR");
    if (manifest_dir == nullptr) {
      return Error::new_static(detail::messages::no_manifest_dir, call_site);
    }
    base = *manifest_dir;
  }
  const detail::String full = join_paths(base, parsed->path);
  // Declared even if the open fails, so that creating the file rebuilds.
  if (is_trackable_path(full)) out.push(IDT1_KIND_PATH, call_site, full);
  Result<std::size_t> size = expand_file_into(
      full, parsed->path, parsed->span, TextTarget{&out, allocate_in_answer},
      RegionName{parsed->has_region, parsed->region.view(), parsed->region_span});
  if (!size) return detail::move(size).error();
  out.push_string(*size, call_site);
  return true;
}

void include_doctest(const Tokens& input, const detail::Str* manifest_dir, Answer& out) {
  Result<bool> done = macro_main(input, manifest_dir, out);
  if (!done) compile_error(out, done.error());
}

}  // namespace include_doctest
