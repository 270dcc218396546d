// include-doctest - the file's expansion: two passes over its lines

#include "include_doctest/macro.hpp"
#include "passes.hpp"
#include "platform.hpp"
#include "reader.hpp"

namespace include_doctest {

Result<std::size_t> expand_file_into(detail::Str path, detail::Str shown, Span span,
                                     TextTarget target) {
  // One window serves both readings: a file is held whole only when it is
  // small or reports no size, so memory is the text and a chunk.
  detail::ByteBuffer window;
  detail::FirstPass first;
  const Result<detail::ReadSummary> once = detail::read_lines(
      path, shown, span, window, detail::LinesSink{&first, detail::FirstPass::lines},
      detail::out_of_memory(shown, span));
  if (!once) return once.error();
  const std::size_t bytes = first.size.bytes();
  if (bytes == 0) return bytes;
  char* const out = target.allocate(target.ctx, bytes);
  if (out == nullptr) return detail::out_of_memory(shown, span);
  detail::platform::advise_large_pages(out, bytes);

  detail::SecondPass second{{}, out, out + bytes, first.size.min_indent()};
  second.marks = &first.marks;
  second.mark = first.marks.first();
  if (once->kept) {
    (void)detail::SecondPass::lines(&second, window.view());
  } else {
    // Read again rather than kept: fresh memory for a copy of the file
    // cost more than the second read of what the system has cached.
    const Error changed = detail::changed_while_read(shown, span);
    const Result<detail::ReadSummary> twice = detail::read_lines(
        path, shown, span, window, detail::LinesSink{&second, detail::SecondPass::lines},
        changed, detail::Reading::again);
    if (!twice) return twice.error();
    if (twice->bytes != once->bytes || twice->digest != once->digest) return changed;
  }
  if (second.out != second.end) return detail::changed_while_read(shown, span);
  return bytes;
}

}  // namespace include_doctest
