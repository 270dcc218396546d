// include-doctest - UTF-8 validation and lossy decoding
#pragma once

#include <string>
#include <string_view>

#include "include_doctest/detail/utf8_validate.hpp"

namespace include_doctest {

/// True when `s` is well-formed UTF-8 as the Unicode standard defines it:
/// no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] inline bool is_valid_utf8(std::string_view s) noexcept {
  return detail::is_valid_utf8(s);
}

/// `s` with each maximal ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] inline std::string to_utf8_lossy(std::string_view s) {
  return std::string(detail::to_utf8_lossy(s).view());
}

}  // namespace include_doctest
