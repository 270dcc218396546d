// include-doctest - the platform layer on Windows
//
// Follows what Rust's std does on Windows, so that the macro and the
// compiler's own include_str! agree: the same sharing, long paths through
// the \\?\ form, and error texts as std::io::Error prints them.

#if defined(_WIN32)

#include "platform.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>  // INT_MAX
#include <cstring>  // std::memcpy
#include <cwchar>   // std::wcslen
#include <new>      // std::nothrow

namespace include_doctest::detail::platform {
namespace {

// INVALID_HANDLE_VALUE is (HANDLE)-1, so a failed CreateFileW is no_file.
HANDLE to_handle(File file) noexcept {
  return reinterpret_cast<HANDLE>(file);  // NOLINT(performance-no-int-to-ptr): see File
}

// A NUL-terminated UTF-16 string of a size known only at run time.
class Wide {
 public:
  Wide() = default;
  ~Wide() { delete[] data_; }
  Wide(const Wide&) = delete;
  Wide& operator=(const Wide&) = delete;

  bool allocate(std::size_t n) noexcept {
    delete[] data_;
    data_ = new (std::nothrow) wchar_t[n + 1];
    size_ = data_ != nullptr ? n : 0;
    if (data_ != nullptr) data_[n] = L'\0';
    return data_ != nullptr;
  }
  [[nodiscard]] wchar_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

 private:
  wchar_t* data_ = nullptr;
  std::size_t size_ = 0;
};

bool starts_with(const wchar_t* s, std::size_t n, const wchar_t* prefix) noexcept {
  for (std::size_t i = 0; prefix[i] != L'\0'; ++i)
    if (i == n || s[i] != prefix[i]) return false;
  return true;
}

// Paths from 248 characters on would fail with the legacy limit; their
// absolute \\?\ form has none. 248, not 260, because a directory's name
// must leave room for an 8.3 file name.
constexpr std::size_t legacy_max_path = 248;

// Rewrites a long `path` as an absolute path in the \\?\ (or \\?\UNC\)
// form. Returns 0 on success or the error to report.
DWORD make_verbatim(Wide& path) noexcept {
  const DWORD needed = ::GetFullPathNameW(path.data(), 0, nullptr, nullptr);
  if (needed == 0) return ::GetLastError();
  Wide full;
  if (!full.allocate(needed)) return ERROR_NOT_ENOUGH_MEMORY;
  const DWORD got = ::GetFullPathNameW(path.data(), needed + 1, full.data(), nullptr);
  if (got == 0) return ::GetLastError();
  if (got > needed) return ERROR_FILENAME_EXCED_RANGE;  // changed under us
  const wchar_t* rest = full.data();
  std::size_t rest_len = got;
  const wchar_t* prefix = L"\\\\?\\";
  if (got >= 3 && rest[1] == L':' && rest[2] == L'\\') {
    // C:\x => \\?\C:\x
  } else if (starts_with(rest, rest_len, L"\\\\.\\")) {
    rest += 4;  // \\.\x => \\?\x
    rest_len -= 4;
  } else if (starts_with(rest, rest_len, L"\\\\") &&
             !starts_with(rest, rest_len, L"\\\\?\\")) {
    rest += 2;  // \\server\share => \\?\UNC\server\share
    rest_len -= 2;
    prefix = L"\\\\?\\UNC\\";
  } else {
    prefix = L"";  // already \\?\ or \??\, or a form with no long version
  }
  const std::size_t prefix_len = std::wcslen(prefix);
  if (!path.allocate(prefix_len + rest_len)) return ERROR_NOT_ENOUGH_MEMORY;
  std::memcpy(path.data(), prefix, prefix_len * sizeof(wchar_t));
  std::memcpy(path.data() + prefix_len, rest, rest_len * sizeof(wchar_t));
  return 0;
}

// The UTF-16 path CreateFileW is given. Returns 0 or the error to report.
DWORD wide_path(const char* path, std::size_t len, Wide& out) noexcept {
  if (len > INT_MAX) return ERROR_FILENAME_EXCED_RANGE;
  const int n = static_cast<int>(len);
  int wide_len = 0;
  if (n != 0) {
    wide_len = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, n, nullptr, 0);
    if (wide_len == 0) return ::GetLastError();  // ERROR_NO_UNICODE_TRANSLATION
  }
  if (!out.allocate(static_cast<std::size_t>(wide_len))) return ERROR_NOT_ENOUGH_MEMORY;
  if (n != 0 && ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, n, out.data(),
                                      wide_len) != wide_len)
    return ::GetLastError();
  // A NUL would end the name early and open some other file.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out.data()[i] == L'\0') return ERROR_INVALID_NAME;
  const wchar_t* p = out.data();
  if (out.size() >= legacy_max_path && !starts_with(p, out.size(), L"\\\\?\\") &&
      !starts_with(p, out.size(), L"\\??\\"))
    return make_verbatim(out);
  return 0;
}

// For the fallback text only, which is short and bounded: no formatting
// library needed for two numbers.
void append(char* out, std::size_t& len, const char* s) noexcept {
  while (*s != '\0') out[len++] = *s++;
}

void append_number(char* out, std::size_t& len, std::int64_t value) noexcept {
  char digits[24];
  std::size_t n = 0;
  std::uint64_t v = value < 0 ? 0ULL - static_cast<std::uint64_t>(value)
                              : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  if (value < 0) out[len++] = '-';
  while (n != 0) out[len++] = digits[--n];
}

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

}  // namespace

Opened open_for_reading(const char* path, std::size_t len) noexcept {
  Opened result;
  Wide wide;
  if (const DWORD error = wide_path(path, len, wide); error != 0) {
    result.error = static_cast<ErrorCode>(error);
    return result;
  }
  // Sharing writes and deletes too, as std::fs does: an editor that holds
  // the file open, or saves by renaming over it, must not fail. Without
  // FILE_FLAG_BACKUP_SEMANTICS a directory is refused here with "access
  // denied", as it is by std::fs::File::open. The quality-of-service flags
  // keep a named pipe's server from acting with the compiler's identity.
  const HANDLE h = ::CreateFileW(
      wide.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    result.error = static_cast<ErrorCode>(::GetLastError());
    return result;
  }
  // Pipes, consoles and devices such as NUL never end or never start.
  ::SetLastError(NO_ERROR);
  const DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(h);
    if (type == FILE_TYPE_UNKNOWN && error != NO_ERROR) {
      result.error = static_cast<ErrorCode>(error);
    } else {
      result.status = OpenStatus::not_regular;
    }
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(h, &info)) {
    result.error = static_cast<ErrorCode>(::GetLastError());
    ::CloseHandle(h);
    return result;
  }
  result.status = OpenStatus::ok;
  result.file = reinterpret_cast<File>(h);
  result.size_hint = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return result;
}

std::ptrdiff_t read(File file, void* buf, std::size_t n, ErrorCode* error) noexcept {
  // ReadFile takes a 32-bit count; a shorter read is allowed anyway.
  const DWORD want = n > 0x40000000 ? DWORD{0x40000000} : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!::ReadFile(to_handle(file), buf, want, &got, nullptr)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return 0;
    *error = static_cast<ErrorCode>(e);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void close(File file) noexcept {
  if (file != no_file) ::CloseHandle(to_handle(file));
}

std::size_t describe_error(ErrorCode code, char* buf, std::size_t size) noexcept {
  if (size == 0) return 0;
  buf[0] = '\0';
  wchar_t wide[2048];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(code), 0, wide,
                             static_cast<DWORD>(sizeof wide / sizeof wide[0]), nullptr);
  if (n == 0) {
    // The words std::io::Error uses when the system has no text.
    char fallback[96];
    std::size_t len = 0;
    append(fallback, len, "OS Error ");
    append_number(fallback, len, code);
    append(fallback, len, " (FormatMessageW() returned error ");
    append_number(fallback, len, static_cast<std::int64_t>(::GetLastError()));
    append(fallback, len, ")");
    const std::size_t cut = len < size ? len : size - 1;
    std::memcpy(buf, fallback, cut);
    buf[cut] = '\0';
    return cut;
  }
  // The message ends in a line break, sometimes after a space.
  while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                   wide[n - 1] == L'\t'))
    --n;
  if (n == 0) return 0;
  // Converted whole into a buffer large enough for any message, then cut at
  // a character boundary: a cut inside a character would leave bad UTF-8.
  char utf8[3 * 2048];
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8,
                                        static_cast<int>(sizeof utf8), nullptr, nullptr);
  if (len <= 0) return 0;
  std::size_t cut = static_cast<std::size_t>(len);
  if (cut > size - 1) {
    cut = size - 1;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  }
  std::memcpy(buf, utf8, cut);
  buf[cut] = '\0';
  return cut;
}

// Large pages need a privilege and memory of their own allocation: there is
// no hint for memory the caller already has.
void advise_large_pages(void* /*p*/, std::size_t /*n*/) noexcept {}

bool is_absolute(const char* path, std::size_t len) noexcept {
  if (len != 0 && is_separator(path[0])) return true;  // \\server\share, \\?\, \x, /x
  const bool letter = len != 0 && ((path[0] >= 'A' && path[0] <= 'Z') ||
                                   (path[0] >= 'a' && path[0] <= 'z'));
  return letter && len >= 3 && path[1] == ':' && is_separator(path[2]);
}

char join_separator(const char* base, std::size_t len) noexcept {
  if (len != 0 && is_separator(base[len - 1])) return '\0';
  // Cargo hands the directory over in the system's form; one that uses
  // only forward slashes keeps them, so the path shown stays uniform.
  for (std::size_t i = 0; i < len; ++i)
    if (base[i] == '\\') return '\\';
  for (std::size_t i = 0; i < len; ++i)
    if (base[i] == '/') return '/';
  return '\\';
}

}  // namespace include_doctest::detail::platform

#endif  // defined(_WIN32)
