// include-doctest - the macro's rules on tokens, over the records of idt1.h

#include "macro.hpp"

#include <cstdint>
#include <cstring>  // std::memcpy

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/macro.hpp"

namespace include_doctest {

// Builds the macro's answer in two growing byte buffers, one of fixed-size records and one of the
// text they address by offset, and runs the expansion that fills them. The entry point calls
// macro_main, which parses the argument, declares what the result depends on and has the file's
// text written straight into the text buffer; an error is appended after those declarations as a
// compile_error! invocation. Text is written before its record, so nothing else may be appended
// between string_room and push_string. A failed append sets a flag that turns later ones into
// no-ops until clear.
void Answer::add(idt1_token record) noexcept {
  if (failed_ || !records_.reserve_more(sizeof record)) {
    failed_ = true;
    return;
  }
  std::memcpy(records_.end(), &record, sizeof record);
  records_.set_size(records_.size() + sizeof record);
}

// Subtracting from the limit cannot overflow as adding the sizes could: with 10 bytes stored, at
// most 4294967285 more are accepted. The buffer's size stays unchanged until commit, so abandoned
// room is simply reused.
char* Answer::string_room(std::size_t size) noexcept {
  // Offsets and lengths are 32 bits wide.
  if (failed_ || size > UINT32_MAX - text_.size() || !text_.reserve_more(size))
    return nullptr;
  return text_.end();
}

void Answer::commit(std::uint32_t kind, Span span, std::size_t size, std::uint32_t count,
                    std::uint32_t detail) noexcept {
  // Taken before the size grows, since the new text starts at the old end: with 5 bytes stored,
  // "!" gets offset 5 and length 1.
  const auto at = static_cast<std::uint32_t>(text_.size());
  text_.set_size(text_.size() + size);
  add({kind, kind == IDT1_KIND_GROUP ? detail : 0, kind == IDT1_KIND_PUNCT ? detail : 0,
       span.id, at, static_cast<std::uint32_t>(size), count});
}

void Answer::push_string(std::size_t size, Span span) noexcept {
  commit(IDT1_KIND_STRING, span, size, 0, 0);
}

void Answer::push(std::uint32_t kind, Span span, detail::Str text, std::uint32_t count,
                  std::uint32_t detail) {
  char* room = string_room(text.size());
  if (room == nullptr) {
    failed_ = true;
    return;
  }
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  commit(kind, span, text.size(), count, detail);
}

// Both reservations come before either release, so a failure leaves both blocks owned here.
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
  // The count of 1 makes the next record the group's content, so the string must follow directly.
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
  // The bytes are already in place and only need their record. On the error path above they stay
  // uncommitted, and the error's text overwrites them.
  out.push_string(*size, call_site);
  return true;
}

void include_doctest(const Tokens& input, const detail::Str* manifest_dir, Answer& out) {
  Result<bool> done = macro_main(input, manifest_dir, out);
  if (!done) compile_error(out, done.error());
}

}  // namespace include_doctest
