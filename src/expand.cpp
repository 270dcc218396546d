// include-doctest - the file's expansion: two passes over its lines

#include "include_doctest/detail/messages.hpp"
#include "include_doctest/macro.hpp"
#include "passes.hpp"
#include "platform/platform.hpp"
#include "reader.hpp"
#include "region_check.hpp"

namespace include_doctest {

Result<std::size_t> expand_file_into(detail::Str path, detail::Str shown, Span span,
                                     TextTarget target, RegionName region) {
  // The file is read once and held whole: both passes take the same bytes,
  // whatever happens to the file meanwhile. Memory is the text and the
  // output.
  detail::ByteBuffer window;
  detail::FirstPass first;
  // A named region's lines are known only once the whole file is read: the
  // first pass then follows the reading.
  const detail::LinesSink sink =
      region.named
          ? detail::LinesSink{nullptr, [](void*, detail::Str) noexcept { return true; }}
          : detail::LinesSink{&first, detail::FirstPass::lines};
  const Result<detail::Str> text = detail::read_lines(path, shown, span, window, sink);
  if (!text) return text.error();
  detail::RegionRange range;
  if (region.named) {
    bool at_start = true;
    Result<detail::RegionRange> found = detail::find_region(
        detail::at_file_start(at_start, *text), region.name, shown, region.span);
    if (!found) return found.error();
    range = *found;
    first.region = &range;
    if (!detail::FirstPass::lines(&first, *text))
      return detail::out_of_memory(shown, span);
  }
  const std::size_t min_indent = first.size.min_indent();
  std::size_t bytes = first.size.bytes();
  if (!first.size.exact()) {
    // The common indentation reaches a tab too far right to have been
    // counted: count again, now that the cut is known.
    detail::FirstPass again(min_indent);
    again.region = first.region;
    if (!detail::FirstPass::lines(&again, *text)) return detail::out_of_memory(shown, span);
    bytes = again.size.bytes();
  }
  if (bytes == 0) return bytes;
  char* const out = target.allocate(target.ctx, bytes);
  if (out == nullptr) return detail::out_of_memory(shown, span);
  detail::platform::advise_large_pages(out, bytes);

  detail::SecondPass second(out, bytes, min_indent, first.rule_lines);
  second.region = first.region;
  // Both passes count and write the same bytes by the same rules.
  if (!detail::SecondPass::lines(&second, *text) || second.out != second.end) {
    return Error::new_owned(internal_error_message(detail::messages::size_miscounted),
                            span);
  }
  return bytes;
}

}  // namespace include_doctest
