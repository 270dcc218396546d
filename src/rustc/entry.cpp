// include-doctest - the C entry every host calls once per expansion

#include <cstdlib>  // std::free
#include <new>      // std::bad_alloc

#include "idt1.h"
#include "include_doctest/detail/messages.hpp"
#include "macro.hpp"

// Carries one expansion across the C boundary: it wraps the caller's buffers as tokens, lets the
// engine fill an answer, then hands that answer's memory to the caller, who gives it back through
// idt1_free. No exception may leave, since the function is noexcept. IDT1_OK therefore also covers
// an unexpected exception, which arrives as a compile error in the output.
extern "C" idt1_status idt1_expand(std::uint32_t version, const idt1_token* input,
                                   std::size_t input_count, const char* text,
                                   std::size_t text_len, const char* manifest_dir,
                                   std::size_t manifest_dir_len, idt1_token** output,
                                   std::size_t* output_count, char** output_text,
                                   std::size_t* output_text_len) noexcept {
  // Nothing else is read before the version: its layout may be another.
  if (version != IDT1_VERSION) return IDT1_ERROR_VERSION;
  *output = nullptr;
  *output_count = 0;
  *output_text = nullptr;
  *output_text_len = 0;
  namespace idt = include_doctest;
  idt::Answer answer;
  try {
    const idt::Tokens tokens{input, input_count, idt::detail::Str(text, text_len)};
    const idt::detail::Str dir(manifest_dir, manifest_dir_len);
    // A null directory stays distinct from an empty one.
    idt::include_doctest(tokens, manifest_dir != nullptr ? &dir : nullptr, answer);
  } catch (const std::bad_alloc&) {
    return IDT1_ERROR_MEMORY;
  } catch (...) {
    try {
      // Drops whatever was written before the throw, so the output holds the error alone.
      answer.clear();
      idt::compile_error(
          answer, idt::Error::new_owned(idt::internal_error_message(
                                            idt::detail::messages::unknown_exception),
                                        idt::call_site));
    } catch (...) {
      // Building the error can itself throw, for instance when allocation fails.
      return IDT1_ERROR_MEMORY;
    }
  }
  // Both sizes are taken before release gives the buffers away, and stored only once it succeeds.
  const std::size_t count = answer.count();
  const std::size_t size = answer.text().size();
  if (!answer.release(*output, *output_text)) return IDT1_ERROR_MEMORY;
  *output_count = count;
  *output_text_len = size;
  return IDT1_OK;
}

// Null pointers are accepted, as std::free ignores them.
extern "C" void idt1_free(idt1_token* output, char* output_text) noexcept {
  std::free(output);
  std::free(output_text);
}
