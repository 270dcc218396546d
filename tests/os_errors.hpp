// The engine's words for the OS errors the tests provoke, on each system:
// the same paths fail with other numbers and texts on Windows, whose text
// the platform tests check against the system's own.
#pragma once

#include <string>

#if defined(_WIN32)
#include "platform/platform.hpp"
#endif

namespace include_doctest::test_support {

#if defined(_WIN32)
inline std::string os_error(int code) {
  char buf[256];
  const std::size_t n = detail::platform::describe_error(code, buf, sizeof buf);
  return std::string(buf, n) + " (os error " + std::to_string(code) + ")";
}
#endif

/// A file that does not exist, in a folder that does.
inline std::string no_such_file() {
#if defined(_WIN32)
  return "could not open: " + os_error(2);  // ERROR_FILE_NOT_FOUND
#else
  return "could not open: No such file or directory (os error 2)";
#endif
}

/// A path through a folder that does not exist.
inline std::string no_such_folder() {
#if defined(_WIN32)
  return "could not open: " + os_error(3);  // ERROR_PATH_NOT_FOUND
#else
  return no_such_file();
#endif
}

/// A directory named as the file: read and refused on POSIX, refused at
/// the open on Windows, as by std::fs there.
inline std::string a_directory() {
#if defined(_WIN32)
  return "could not open: " + os_error(5);  // ERROR_ACCESS_DENIED
#else
  return "read failed: Is a directory (os error 21)";
#endif
}

}  // namespace include_doctest::test_support
