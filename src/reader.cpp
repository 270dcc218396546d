// include-doctest - the named file's lines, read and checked

#include "reader.hpp"

#include <cstdint>  // SIZE_MAX
#include <cstring>  // memrchr

#include "bits.hpp"
#include "include_doctest/detail/messages.hpp"
#include "platform/platform.hpp"
#include "utf8_decode.hpp"

namespace include_doctest::detail {
namespace {

using messages::could_not_open;
using messages::not_utf8;
using messages::read_failed;

// Closes the file on every path out of read_lines.
class OpenFile {
 public:
  explicit OpenFile(platform::File f) noexcept : file_(f) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { platform::close(file_); }
  [[nodiscard]] platform::File get() const noexcept { return file_; }

 private:
  platform::File file_;
};

// The offset just past the last line feed in [from, to), or `from`.
std::size_t after_last_line_feed(const char* data, std::size_t from,
                                 std::size_t to) noexcept {
#if defined(__GLIBC__)
  // A chunk of one long line is searched whole: let libc do it fast.
  const void* lf = ::memrchr(data + from, '\n', to - from);
  return lf == nullptr
             ? from
             : static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
#else
  for (std::size_t i = to; i > from; --i)
    if (data[i - 1] == '\n') return i;
  return from;
#endif
}

}  // namespace

Error out_of_memory(detail::Str shown, Span span) {
  return Error::new_owned(io_error_message(shown, read_failed, messages::out_of_memory), span);
}

Result<Str> read_lines(detail::Str path, detail::Str shown, Span span,
                       ByteBuffer& window, LinesSink sink) {
  // A C string would end at the NUL and open some other file.
  if (path.find('\0') != detail::Str::npos) {
    return Error::new_owned(
        io_error_message(shown, could_not_open, messages::nul_in_name),
        span);
  }
  const String c_path(path);
  const platform::Opened opened =
      platform::open_for_reading(c_path.c_str(), c_path.size());
  if (opened.status == platform::OpenStatus::not_regular) {
    return Error::new_owned(io_error_message(shown, could_not_open, messages::not_regular),
                            span);
  }
  if (opened.status != platform::OpenStatus::ok) {
    return Error::new_owned(
        io_error_message(shown, could_not_open, os_error_text(opened.error)), span);
  }
  const OpenFile file(opened.file);

  // A file of known size fits at once, and the read that finds its end
  // needs no growth.
  if (opened.size_hint != 0) {
    if (opened.size_hint > SIZE_MAX - large_chunk ||
        !window.reserve(static_cast<std::size_t>(opened.size_hint) + large_chunk))
      return out_of_memory(shown, span);
    // Fresh memory for a large file costs a fault per page: fewer, larger
    // pages take most of it off.
    platform::advise_large_pages(window.data(),
                                 static_cast<std::size_t>(opened.size_hint));
  }
  window.set_size(0);
  // A large file in a quarter of the calls, each chunk still within a
  // core's L2 cache for the first pass; a small one's memory stays small.
  const std::size_t chunk = opened.size_hint > large_file ? large_chunk : read_chunk;
  std::size_t checked = 0;  // [0, checked) of the window holds lines handed on
  for (;;) {
    if (window.room() < chunk && !window.reserve_more(chunk))
      return out_of_memory(shown, span);
    platform::ErrorCode error = 0;
    const std::ptrdiff_t got = platform::read(file.get(), window.end(), chunk, &error);
    if (got < 0) {
      return Error::new_owned(io_error_message(shown, read_failed, os_error_text(error)),
                              span);
    }
    if (got == 0) break;
    const std::size_t start = window.size();
    window.set_size(start + static_cast<std::size_t>(got));
    // A line feed never falls inside a character, so whole lines can be
    // checked apart from what follows them.
    const std::size_t lines_end =
        after_last_line_feed(window.data(), start, window.size());
    if (lines_end == start) continue;
    const detail::Str lines = window.view().substr(checked, lines_end - checked);
    if (!is_valid_utf8(lines))
      return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
    if (!sink.lines(sink.ctx, lines)) return out_of_memory(shown, span);
    checked = lines_end;
  }
  const detail::Str last = window.view().substr(checked);
  if (!is_valid_utf8(last))
    return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
  if (!last.empty() && !sink.lines(sink.ctx, last)) return out_of_memory(shown, span);
  return window.view();
}

}  // namespace include_doctest::detail
