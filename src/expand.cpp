// include-doctest - the file's expansion: two passes over its lines

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/macro.hpp"
#include "passes.hpp"
#include "platform/platform.hpp"
#include "reader.hpp"

namespace include_doctest {

Result<std::size_t> expand_file_into(detail::Str path, detail::Str shown, Span span,
                                     TextTarget target) {
  // The file is read once and held whole: both passes take the same bytes,
  // whatever happens to the file meanwhile. Memory is the text and the
  // output.
  detail::ByteBuffer window;
  detail::FirstPass first;
  const Result<detail::Str> text = detail::read_lines(
      path, shown, span, window, detail::LinesSink{&first, detail::FirstPass::lines});
  if (!text) return text.error();
  const std::size_t min_indent = first.size.min_indent();
  std::size_t bytes = first.size.bytes();
  if (!first.size.exact()) {
    // The common indentation reaches a tab too far right to have been
    // counted: count again, now that the cut is known.
    detail::FirstPass again(min_indent);
    if (!detail::FirstPass::lines(&again, *text)) return detail::out_of_memory(shown, span);
    bytes = again.size.bytes();
  }
  if (bytes == 0) return bytes;
  char* const out = target.allocate(target.ctx, bytes);
  if (out == nullptr) return detail::out_of_memory(shown, span);
  detail::platform::advise_large_pages(out, bytes);

  detail::SecondPass second(out, bytes, min_indent, first.rule_lines);
  // Both passes count and write the same bytes by the same rules.
  if (!detail::SecondPass::lines(&second, *text) || second.out != second.end) {
    return Error::new_owned(internal_error_message(detail::messages::size_miscounted),
                            span);
  }
  return bytes;
}

}  // namespace include_doctest
