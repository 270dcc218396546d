// include-doctest - the path rules

#include "include_doctest/macro.hpp"
#include "platform/platform.hpp"
#include "utf8_decode.hpp"

namespace include_doctest {

// Joins and checks paths by the platform layer's rules, so an absolute path replaces the base
// instead of extending it.
bool is_absolute_path(detail::Str path) noexcept {
  return detail::platform::is_absolute(path.data(), path.size());
}

detail::String join_paths(detail::Str base, detail::Str path) {
  if (is_absolute_path(path)) return detail::String(path);
  detail::String full;
  full.reserve(base.size() + 1 + path.size());
  full += base;
  // With an empty base, "b" stays "b"; join_separator would return '/' on POSIX and make it
  // absolute.
  if (!base.empty()) {
    if (const char separator = detail::platform::join_separator(base.data(), base.size()))
      full += separator;
  }
  full += path;
  return full;
}

bool is_trackable_path(detail::Str path) noexcept {
  // NUL is itself valid UTF-8, so it needs its own test.
  return path.find('\0') == detail::Str::npos && detail::is_valid_utf8(path);
}

}  // namespace include_doctest
