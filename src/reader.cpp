// include-doctest - the named file's lines, read and checked

#include "reader.hpp"

#include <cstring>  // std::memcpy, std::memmove, memrchr

#include "bits.hpp"
#include "platform.hpp"
#include "utf8.hpp"

namespace include_doctest::detail {
namespace {

constexpr detail::Str could_not_open = "could not open";
constexpr detail::Str read_failed = "read failed";
constexpr detail::Str not_utf8 = "stream did not contain valid UTF-8";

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

// A digest of the bytes read, to tell two readings apart: per lane of
// eight-byte words (the even and the odd words of the file), a running sum
// and a second sum weighing each word by its position, so that a changed,
// moved or swapped word shows. The words are the file's, whatever sizes the
// reads return. Two lanes, so that SSE2 adds both at once. Not a defence
// against a file crafted to collide, which could only mix two versions
// that were on disk.
class Digest {
 public:
  void add(const char* p, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; pending_bytes_ != 0 && i < n; ++i) take(p[i]);
#if defined(INCLUDE_DOCTEST_SSE2)
    sse2::Words sum = sse2::load_words(sum_);
    sse2::Words weighted = sse2::load_words(weighted_);
    // Two pairs of words a step: the same sums, with half as many additions
    // waiting on the one before (weighted gains (sum + a) + (sum + a + b)).
    // The few bytes after go one by one, once per read.
    for (; i + 32 <= n; i += 32) {
      const sse2::Words a = sse2::load_words(p + i);
      const sse2::Words b = sse2::load_words(p + i + 16);
      weighted += (sum + sum) + ((a + a) + b);
      sum += a + b;
    }
    sse2::store_words(sum_, sum);
    sse2::store_words(weighted_, weighted);
#else
    for (; i + 16 <= n; i += 16) mix(p + i);
#endif
    for (; i < n; ++i) take(p[i]);
  }
  [[nodiscard]] std::uint64_t value() const noexcept {
    // The incomplete last pair of words, zero-padded, and its length.
    Digest last = *this;
    if (last.pending_bytes_ != 0) {
      std::memset(last.pending_ + last.pending_bytes_, 0, 16 - last.pending_bytes_);
      last.mix(last.pending_);
    }
    std::uint64_t v = pending_bytes_;
    for (std::size_t lane = 0; lane < 2; ++lane)
      v = (v ^ last.sum_[lane]) * 0x9E3779B97F4A7C15ULL + last.weighted_[lane];
    return v ^ (v >> 29);
  }

 private:
  void mix(const char* word) noexcept {
    for (std::size_t lane = 0; lane < 2; ++lane) {
      std::uint64_t w = 0;
      std::memcpy(&w, word + 8 * lane, 8);
      sum_[lane] += w;
      weighted_[lane] += sum_[lane];
    }
  }
  void take(char byte) noexcept {
    pending_[pending_bytes_] = byte;
    if (++pending_bytes_ == 16) {
      mix(pending_);
      pending_bytes_ = 0;
    }
  }

  std::uint64_t sum_[2] = {};
  std::uint64_t weighted_[2] = {};
  char pending_[16] = {};  // the bytes of a pair of words not yet complete
  unsigned pending_bytes_ = 0;
};

}  // namespace

Error out_of_memory(detail::Str shown, Span span) {
  return Error::new_owned(io_error_message(shown, read_failed, "out of memory"), span);
}

Error changed_while_read(detail::Str shown, Span span) {
  return Error::new_owned(
      io_error_message(shown, read_failed, "the file changed while it was read"), span);
}

Result<ReadSummary> read_lines(detail::Str path, detail::Str shown, Span span,
                               ByteBuffer& window, LinesSink sink,
                               const Error& sink_failed, Reading reading) {
  // A C string would end at the NUL and open some other file.
  if (path.find('\0') != detail::Str::npos) {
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

  ReadSummary summary;
  Digest digest;
  summary.kept = opened.size_hint == 0 || opened.size_hint <= keep_limit;
  // A kept file of known size fits at once, and the read that finds its end
  // needs no growth.
  if (opened.size_hint != 0 && summary.kept &&
      !window.reserve(static_cast<std::size_t>(opened.size_hint) + read_chunk))
    return out_of_memory(shown, span);
  window.set_size(0);
  const std::size_t chunk = summary.kept ? read_chunk : window_chunk;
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
    const auto n = static_cast<std::size_t>(got);
    digest.add(window.end(), n);
    summary.bytes += n;
    window.set_size(start + n);
    // A line feed never falls inside a character, so whole lines can be
    // checked apart from what follows them.
    const std::size_t lines_end =
        after_last_line_feed(window.data(), start, window.size());
    if (lines_end == start) continue;
    const detail::Str lines = window.view().substr(checked, lines_end - checked);
    if (reading == Reading::first && !is_valid_utf8(lines))
      return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
    if (!sink.lines(sink.ctx, lines)) return sink_failed;
    if (summary.kept) {
      checked = lines_end;
    } else {
      // The line in progress moves to the front: the window stays a chunk
      // and the longest line, whatever the file's size.
      const std::size_t tail = window.size() - lines_end;
      if (tail != 0) std::memmove(window.data(), window.data() + lines_end, tail);
      window.set_size(tail);
      checked = 0;
    }
  }
  const detail::Str last = window.view().substr(checked);
  if (reading == Reading::first && !is_valid_utf8(last))
    return Error::new_owned(io_error_message(shown, read_failed, not_utf8), span);
  if (!last.empty() && !sink.lines(sink.ctx, last)) return sink_failed;
  summary.digest = digest.value();
  return summary;
}

}  // namespace include_doctest::detail
