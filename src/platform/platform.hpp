// include-doctest - the engine's one contact with the operating system
//
// Everything the engine asks of the system goes through these few calls:
// opening the named file, reading it, closing it, describing an error, and
// the platform's path rules. src/platform/posix.cpp and
// src/platform/win32.cpp implement them; nothing else in the engine names
// a platform. The calls take plain pointers and lengths, so that this
// header costs the engine's compile nothing.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::intptr_t, std::uint64_t

namespace include_doctest::detail::platform {

/// An open file: a descriptor on POSIX, a HANDLE on Windows.
using File = std::intptr_t;
inline constexpr File no_file = -1;

/// An error number as `std::io::Error` shows it: errno on POSIX,
/// GetLastError() on Windows.
using ErrorCode = int;

enum class OpenStatus {
  ok,           // `file` is open; the caller closes it
  os_error,     // the system refused: `error` says why
  not_regular,  // a FIFO, socket or device: nothing is left open
};

struct Opened {
  OpenStatus status = OpenStatus::os_error;
  File file = no_file;
  ErrorCode error = 0;
  /// The size the system reports for the open file: only a hint, since a
  /// file under /proc reports 0 and any file may change while it is read.
  std::uint64_t size_hint = 0;
};

/// Opens the file at `path` (UTF-8, `len` bytes, no NUL among them; the
/// caller has refused a NUL already) for reading, without blocking and
/// without making it a controlling terminal; the file is not inherited by
/// child processes. Only what can be read to an end is kept open: a regular
/// file, or on POSIX a directory, whose first read then fails as the system
/// says (Windows refuses a directory at the open, as Rust's std::fs does
/// there). Never blocks on a FIFO, a socket, a pipe or a device: those are
/// `not_regular`.
[[nodiscard]] Opened open_for_reading(const char* path, std::size_t len) noexcept;

/// Reads up to `n` bytes into `buf`. Returns the number read, 0 at the end
/// of the file, or -1 with `*error` set. Retries a read that a signal
/// interrupted.
[[nodiscard]] std::ptrdiff_t read(File file, void* buf, std::size_t n,
                                  ErrorCode* error) noexcept;

/// Closes an open file; `no_file` is ignored.
void close(File file) noexcept;

/// Writes the system's description of `code` into `buf` as UTF-8 (strerror_r's
/// XSI form on POSIX; FormatMessageW without its trailing line break on
/// Windows), cut to fit and NUL-terminated. Returns its length in bytes.
/// Invalid UTF-8 in the system's text is left for the caller to replace.
std::size_t describe_error(ErrorCode code, char* buf, std::size_t size) noexcept;

/// A hint that the `n` bytes at `p`, fresh memory about to be written
/// once and whole, are best backed by the system's large pages where it has
/// them: writing 64 MiB into 4 KiB pages costs a page fault per page. Only
/// the large pages wholly inside the range are advised, so that no memory
/// beyond it changes. A no-op where the system has no such advice, Windows
/// included; ownership and contents are untouched either way.
void advise_large_pages(void* p, std::size_t n) noexcept;

/// Whether `path` is absolute on this platform: "/x" on POSIX; "C:\x",
/// "C:/x", "\\server\share\x" and "/x" (rooted) on Windows.
[[nodiscard]] bool is_absolute(const char* path, std::size_t len) noexcept;

/// The separator to put between a non-empty `base` and a relative path, or
/// 0 when `base` already ends in one: "/" on POSIX; on Windows the
/// separator `base` already uses ("\" unless it holds only "/").
[[nodiscard]] char join_separator(const char* base, std::size_t len) noexcept;

}  // namespace include_doctest::detail::platform
