// include-doctest - UTF-8 validation and lossy decoding, engine side
#pragma once

#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/string.hpp"

namespace include_doctest::detail {

/// True when `s` is well-formed UTF-8 as the Unicode standard defines it:
/// no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool is_valid_utf8(detail::Str s) noexcept;

/// `s` with each maximal ill-formed subsequence replaced by U+FFFD.
[[nodiscard]] String to_utf8_lossy(detail::Str s);

}  // namespace include_doctest::detail
