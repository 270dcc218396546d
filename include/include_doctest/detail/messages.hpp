// include-doctest - the text of every message the engine writes
#pragma once

#include "include_doctest/detail/str.hpp"

namespace include_doctest::detail::messages {

// Reading the file, worded as std::io::Error prints them, so that the
// macro and include_str! say the same: "I/O error (file PATH) STEP: CAUSE".
inline constexpr Str io_error = "I/O error (file ";
inline constexpr Str could_not_open = "could not open";
inline constexpr Str read_failed = "read failed";
inline constexpr Str nul_in_name = "file name contained an unexpected NUL byte";
inline constexpr Str not_regular = "not a regular file";
inline constexpr Str not_utf8 = "stream did not contain valid UTF-8";
inline constexpr Str out_of_memory = "out of memory";
// After the system's description of an error: " (os error N)".
inline constexpr Str os_error = " (os error ";

// Faults of the engine or of a host, which no input should reach.
inline constexpr Str internal_error = "internal error in include_doctest: ";
inline constexpr Str size_miscounted = "the text's size was miscounted";

}  // namespace include_doctest::detail::messages
