// include-doctest - the platform layer on POSIX systems

#if !defined(_WIN32)

#include "platform.hpp"

#include <fcntl.h>     // open, O_*
#include <sys/mman.h>  // madvise, MADV_HUGEPAGE
#include <sys/stat.h>  // fstat, S_ISREG, S_ISDIR
#include <unistd.h>    // read, close

#include <cerrno>
#include <cstdint>  // std::uintptr_t
#include <cstring>  // strerror_r, std::strlen

#if defined(__GLIBC__)
// g++ defines _GNU_SOURCE, which turns strerror_r into the GNU variant (it
// may ignore the buffer and never truncates). glibc exports the XSI one
// under this name.
extern "C" int __xpg_strerror_r(int errnum, char* buf, std::size_t buflen);
#endif

namespace include_doctest::detail::platform {
namespace {

int xsi_strerror_r(int errnum, char* buf, std::size_t len) noexcept {
#if defined(__GLIBC__)
  return __xpg_strerror_r(errnum, buf, len);
#else
  return strerror_r(errnum, buf, len);
#endif
}

}  // namespace

Opened open_for_reading(const char* path, std::size_t /*len*/) noexcept {
  Opened result;
  // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for
  // one forever, and the compiler with it. O_NOCTTY: a terminal named by
  // the macro must not become the compiler's controlling terminal.
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    result.error = errno;
    // A socket, or a device with no driver behind it, cannot be opened at
    // all; it is still a special file, not a missing one.
    struct stat st {};
    if ((result.error == ENXIO || result.error == ENODEV) && ::stat(path, &st) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      result.status = OpenStatus::not_regular;
    return result;
  }
  // Decided on what was opened, not on the name, so that a file swapped
  // for a FIFO between a check and the open cannot slip through.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = errno;
    ::close(fd);
    return result;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    result.status = OpenStatus::not_regular;
    return result;
  }
  result.status = OpenStatus::ok;
  result.file = fd;
  result.size_hint =
      S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return result;
}

std::ptrdiff_t read(File file, void* buf, std::size_t n, ErrorCode* error) noexcept {
  // O_NONBLOCK stays set, which is safe here: only regular files and
  // directories are kept open, and reads of those never wait for data, so
  // they never fail with EAGAIN. Should a file system ever answer EAGAIN,
  // the caller reports it as an error instead of spinning or hanging.
  ssize_t got = 0;
  do {
    got = ::read(static_cast<int>(file), buf, n);
  } while (got < 0 && errno == EINTR);
  if (got < 0) *error = errno;
  return got;
}

void close(File file) noexcept {
  // Not retried on EINTR: Linux frees the descriptor whatever close
  // returns, and a retry could close one another thread just opened.
  if (file != no_file) ::close(static_cast<int>(file));
}

std::size_t describe_error(ErrorCode code, char* buf, std::size_t size) noexcept {
  if (size == 0) return 0;
  buf[0] = '\0';
  // On failure (an unknown number, or a description cut to fit) the buffer
  // still holds what the call wrote, which is what gets shown.
  (void)xsi_strerror_r(code, buf, size);
  buf[size - 1] = '\0';
  return std::strlen(buf);
}

void advise_large_pages(void* p, std::size_t n) noexcept {
#if defined(MADV_HUGEPAGE)
  // Linux's transparent huge pages: 2 MiB on x86-64 and on arm64 with 4 KiB
  // pages. Where they are larger the advice covers no whole one and changes
  // nothing; where they are off it is refused, which is as good.
  constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + (large - 1)) & ~(large - 1);
  const std::uintptr_t last = (begin + n) & ~(large - 1);
  if (first < begin || last <= first) return;
  // The pointer is moved, not made from the number: it keeps its origin.
  (void)::madvise(static_cast<char*>(p) + (first - begin), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

bool is_absolute(const char* path, std::size_t len) noexcept {
  return len != 0 && path[0] == '/';
}

char join_separator(const char* base, std::size_t len) noexcept {
  return len != 0 && base[len - 1] == '/' ? '\0' : '/';
}

}  // namespace include_doctest::detail::platform

#endif  // !defined(_WIN32)
