// include-doctest - the file as a lazy sequence of checked lines

#include "include_doctest/reader.hpp"

#include <fcntl.h>   // open, O_RDONLY, O_CLOEXEC
#include <unistd.h>  // read, close

#include <algorithm>  // std::min
#include <bit>        // std::countr_zero, std::endian
#include <cerrno>
#include <cstdint>
#include <cstring>  // std::memcpy, strerror_r
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>  // SSE2: part of every x86-64 target
#endif

#include "include_doctest/detail/memory.hpp"
#include "include_doctest/utf8.hpp"

#if defined(__GLIBC__)
// g++ defines _GNU_SOURCE, which turns strerror_r into the GNU variant (it
// may ignore the buffer and never truncates). glibc exports the XSI one
// under this name.
extern "C" int __xpg_strerror_r(int errnum, char* buf, std::size_t buflen);
#endif

namespace include_doctest {
namespace {

int xsi_strerror_r(int errnum, char* buf, std::size_t len) {
#if defined(__GLIBC__)
  return __xpg_strerror_r(errnum, buf, len);
#else
  return strerror_r(errnum, buf, len);
#endif
}

constexpr std::string_view could_not_open = "could not open";
constexpr std::string_view read_failed = "read failed";

}  // namespace

std::string os_error_text(int errnum) {
  char buf[128] = {};
  // On failure (an unknown number, or a description cut to fit) the buffer
  // still holds what the call wrote, which is what gets shown.
  (void)xsi_strerror_r(errnum, buf, sizeof buf);
  buf[sizeof buf - 1] = '\0';
  std::string text = to_utf8_lossy(std::string_view(buf, std::strlen(buf)));
  text += " (os error ";
  text += std::to_string(errnum);
  text += ')';
  return text;
}

std::string io_error_message(std::string_view shown, std::string_view what,
                             std::string_view cause) {
  std::string m;
  m.reserve(16 + shown.size() + what.size() + cause.size());
  m += "I/O error (file ";
  m += shown;
  m += ") ";
  m += what;
  m += ": ";
  m += cause;
  return m;
}

Result<LineReader> LineReader::open(std::string_view path, std::string_view shown,
                                    Span span) {
  // A C string would end at the NUL and open some other file.
  if (path.find('\0') != std::string_view::npos) {
    return Error::new_owned(
        io_error_message(shown, could_not_open,
                         "file name contained an unexpected NUL byte"),
        span);
  }
  const std::string c_path(path);
  int fd = -1;
  do {
    fd = ::open(c_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Error::new_owned(io_error_message(shown, could_not_open, os_error_text(errno)),
                            span);
  }
  return LineReader(fd, shown, span);
}

LineReader::LineReader(int fd, std::string_view shown, Span span)
    : fd_(fd), shown_(shown), span_(span) {}

LineReader::LineReader(LineReader&& other) noexcept { *this = std::move(other); }

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    for (char* block : blocks_) delete[] block;
    fd_ = std::exchange(other.fd_, -1);
    done_ = std::exchange(other.done_, true);
    blocks_ = std::exchange(other.blocks_, {});
    block_ = std::exchange(other.block_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    line_ = std::exchange(other.line_, 0);
    scanned_ = std::exchange(other.scanned_, 0);
    filled_ = std::exchange(other.filled_, 0);
    lines_in_block_ = other.lines_in_block_;
    shown_ = std::move(other.shown_);
    span_ = other.span_;
  }
  return *this;
}

LineReader::~LineReader() {
  close();
  for (char* block : blocks_) delete[] block;
}

void LineReader::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Error LineReader::fail(std::string_view cause) {
  done_ = true;
  close();
  return Error::new_owned(io_error_message(shown_, read_failed, cause), span_);
}

void LineReader::reserve_read() {
  if (capacity_ - filled_ >= buffer_size) return;
  const std::size_t pending = filled_ - line_;
  // Blocks double up to a size where huge pages pay off, so a small file
  // costs one small block and a large one few page faults.
  std::size_t size =
      capacity_ == 0 ? first_block : std::min(2 * capacity_, largest_block);
  while (size < pending + buffer_size) size *= 2;
  blocks_.reserve(blocks_.size() + 1);
  // Not value-initialised: zeroing would touch every page twice.
  char* block = new char[size];
  detail::advise_huge_pages(block, size);
  if (pending != 0) std::memcpy(block, block_ + line_, pending);
  // A block that held nothing but the moved line is no longer needed.
  if (!lines_in_block_ && !blocks_.empty()) {
    delete[] blocks_.back();
    blocks_.pop_back();
  }
  lines_in_block_ = false;
  block_ = block;
  blocks_.push_back(block);
  capacity_ = size;
  scanned_ -= line_;
  filled_ = pending;
  line_ = 0;
}

namespace {

// Finds the first line feed in [p, p + n) and notes whether any byte before
// it is not ASCII, in one pass over sixteen (SSE2) or eight bytes at a time.
// Returns n when there is no line feed.
std::size_t scan_line(const char* p, std::size_t n, bool& non_ascii) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  // Sixty-four bytes per step: most lines end within the first step, so the
  // loop's exit is predictable, which a sixteen-byte step's is not.
  for (; i + 64 <= n; i += 64) {
    std::uint64_t lfs = 0;
    std::uint64_t highs = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      lfs |=
          std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))}
          << (16 * k);
      highs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))} << (16 * k);
    }
    if (lfs != 0) {
      const auto k = static_cast<unsigned>(std::countr_zero(lfs));
      non_ascii = non_ascii || (highs & ((std::uint64_t{1} << k) - 1)) != 0;
      return i + k;
    }
    non_ascii = non_ascii || highs != 0;
  }
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (lfs != 0) {
      const auto k = static_cast<unsigned>(std::countr_zero(lfs));
      non_ascii = non_ascii || (highs & ((1u << k) - 1)) != 0;
      return i + k;
    }
    non_ascii = non_ascii || highs != 0;
  }
#else
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t seen = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, p + i, 8);
      const std::uint64_t x = word ^ (ones * '\n');
      // The lowest set bit marks the first zero byte of x exactly.
      const std::uint64_t lfs = (x - ones) & ~x & highs;
      if (lfs != 0) {
        const auto k = static_cast<unsigned>(std::countr_zero(lfs)) / 8;
        if (k != 0) seen |= word & ((std::uint64_t{1} << (8 * k)) - 1);
        non_ascii = non_ascii || (seen & highs) != 0;
        return i + k;
      }
      seen |= word;
    }
    non_ascii = non_ascii || (seen & highs) != 0;
  }
#endif
  unsigned char seen_tail = 0;
  for (; i < n && p[i] != '\n'; ++i) seen_tail |= static_cast<unsigned char>(p[i]);
  non_ascii = non_ascii || (seen_tail & 0x80) != 0;
  return i;
}

}  // namespace

std::optional<Result<std::string_view>> LineReader::next() {
  using Line = Result<std::string_view>;
  if (done_) return std::nullopt;
  bool non_ascii = false;
  bool ended_by_line_feed = false;
  std::size_t end = 0;
  for (;;) {
    if (scanned_ == filled_) {
      reserve_read();
      ssize_t n = 0;
      do {
        n = ::read(fd_, block_ + filled_, buffer_size);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Line(fail(os_error_text(errno)));
      if (n == 0) {
        done_ = true;
        close();
        if (line_ == filled_) return std::nullopt;
        end = filled_;
        break;
      }
      filled_ += static_cast<std::size_t>(n);
    }
    scanned_ += scan_line(block_ + scanned_, filled_ - scanned_, non_ascii);
    if (scanned_ < filled_) {
      end = scanned_++;
      ended_by_line_feed = true;
      break;
    }
  }
  std::string_view line(block_ + line_, end - line_);
  line_ = scanned_;
  lines_in_block_ = true;
  if (non_ascii && !is_valid_utf8(line))
    return Line(fail("stream did not contain valid UTF-8"));
  if (ended_by_line_feed && line.ends_with('\r')) line.remove_suffix(1);
  return Line(line);
}

}  // namespace include_doctest
