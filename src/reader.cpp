// include-doctest - the named file's bytes, read whole and checked

#include "reader.hpp"

#include <cstdint>
#include <cstring>  // std::memchr

#include "memory.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace include_doctest::detail {
namespace {

constexpr std::string_view could_not_open = "could not open";
constexpr std::string_view read_failed = "read failed";
constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";

// Closes the file on every path out of read_file.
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
  for (std::size_t i = to; i > from; --i)
    if (data[i - 1] == '\n') return i;
  return from;
}

}  // namespace

Error out_of_memory(std::string_view shown, Span span) {
  return Error::new_owned(io_error_message(shown, read_failed, "out of memory"), span);
}

Result<ByteBuffer> read_file(std::string_view path, std::string_view shown, Span span) {
  // A C string would end at the NUL and open some other file.
  if (path.find('\0') != std::string_view::npos) {
    return Error::new_owned(
        io_error_message(shown, could_not_open,
                         "file name contained an unexpected NUL byte"),
        span);
  }
  const String c_path(path);
  const platform::Opened opened =
      platform::open_for_reading(c_path.c_str(), c_path.size());
  if (opened.status == platform::OpenStatus::not_regular) {
    return Error::new_owned(io_error_message(shown, could_not_open, "not a regular file"),
                            span);
  }
  if (opened.status != platform::OpenStatus::ok) {
    return Error::new_owned(
        io_error_message(shown, could_not_open, os_error_text(opened.error)), span);
  }
  const OpenFile file(opened.file);

  // Room for the size the system reports and one byte more, so that the
  // read that finds the end needs no growth. Files under /proc report 0.
  ByteBuffer bytes;
  std::size_t first = 4096;
  if (opened.size_hint != 0) {
    first = opened.size_hint < static_cast<std::uint64_t>(static_cast<std::size_t>(-1))
                ? static_cast<std::size_t>(opened.size_hint) + 1
                : static_cast<std::size_t>(-1);
  }
  if (!bytes.reserve(first)) return out_of_memory(shown, span);
  advise_huge_pages(bytes.data(), bytes.capacity());

  std::size_t checked = 0;  // [0, checked) holds whole lines, all valid
  for (;;) {
    if (bytes.room() == 0) {
      if (!bytes.reserve_more(read_chunk)) return out_of_memory(shown, span);
      advise_huge_pages(bytes.data(), bytes.capacity());
    }
    const std::size_t want = bytes.room() < read_chunk ? bytes.room() : read_chunk;
    platform::ErrorCode error = 0;
    const std::ptrdiff_t got = platform::read(file.get(), bytes.end(), want, &error);
    if (got < 0) {
      return Error::new_owned(io_error_message(shown, read_failed, os_error_text(error)),
                              span);
    }
    if (got == 0) break;
    const std::size_t start = bytes.size();
    bytes.set_size(start + static_cast<std::size_t>(got));
    // A line feed never falls inside a character, so whole lines can be
    // checked apart from what follows them.
    const std::size_t lines_end = after_last_line_feed(bytes.data(), start, bytes.size());
    if (lines_end != start) {
      if (!is_valid_utf8(bytes.view().substr(checked, lines_end - checked)))
        return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
      checked = lines_end;
    }
  }
  if (!is_valid_utf8(bytes.view().substr(checked)))
    return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
  return bytes;
}

}  // namespace include_doctest::detail
