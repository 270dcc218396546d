// include-doctest - the file as a lazy sequence of checked lines

#include "include_doctest/reader.hpp"

#include <fcntl.h>   // open, O_RDONLY, O_CLOEXEC
#include <unistd.h>  // read, close

#include <cerrno>
#include <cstring>  // std::memchr, strerror_r
#include <utility>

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

Result<LineReader> LineReader::open(std::string_view path,
                                    std::string_view shown, Span span) {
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
    return Error::new_owned(
        io_error_message(shown, could_not_open, os_error_text(errno)), span);
  }
  return LineReader(fd, shown, span);
}

LineReader::LineReader(int fd, std::string_view shown, Span span)
    : fd_(fd),
      buffer_(std::make_unique<char[]>(buffer_size)),
      shown_(shown),
      span_(span) {}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      done_(std::exchange(other.done_, true)),
      shown_(std::move(other.shown_)),
      span_(other.span_) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    begin_ = other.begin_;
    end_ = other.end_;
    done_ = std::exchange(other.done_, true);
    shown_ = std::move(other.shown_);
    span_ = other.span_;
  }
  return *this;
}

LineReader::~LineReader() { close(); }

void LineReader::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Error LineReader::fail(std::string_view cause) {
  done_ = true;
  close();
  return Error::new_owned(io_error_message(shown_, read_failed, cause), span_);
}

std::optional<Result<std::string>> LineReader::next() {
  if (done_) return std::nullopt;
  std::string line;
  bool ended_by_line_feed = false;
  for (;;) {
    if (begin_ == end_) {
      ssize_t n = 0;
      do {
        n = ::read(fd_, buffer_.get(), buffer_size);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return Result<std::string>(fail(os_error_text(errno)));
      if (n == 0) {
        done_ = true;
        close();
        if (line.empty()) return std::nullopt;
        break;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const char* start = buffer_.get() + begin_;
    const std::size_t available = end_ - begin_;
    const auto* lf = static_cast<const char*>(std::memchr(start, '\n', available));
    if (lf != nullptr) {
      const auto length = static_cast<std::size_t>(lf - start);
      line.append(start, length);
      begin_ += length + 1;
      ended_by_line_feed = true;
      break;
    }
    line.append(start, available);
    begin_ = end_;
  }
  if (!is_valid_utf8(line))
    return Result<std::string>(fail("stream did not contain valid UTF-8"));
  if (ended_by_line_feed && !line.empty() && line.back() == '\r') line.pop_back();
  return Result<std::string>(std::move(line));
}

}  // namespace include_doctest
