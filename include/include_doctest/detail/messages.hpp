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

// A named region's faults, each naming the file and its lines.
inline constexpr Str no_region = "no region ";
inline constexpr Str its_regions = "; its regions: ";
inline constexpr Str has_no_regions = ", which has no regions";
inline constexpr Str which_has = ", which has ";
inline constexpr Str regions = " regions";
inline constexpr Str region = "region ";
inline constexpr Str opened_twice = " opened twice in ";
inline constexpr Str lines = ", lines ";
inline constexpr Str never_closed = " never closed in ";
inline constexpr Str stray_end = "` with no open region in ";
inline constexpr Str wrong_end = ", does not close the innermost open region, ";
// The names a missing region's message lists: a file with more lists none.
inline constexpr unsigned listed_regions = 8;

// Faults of the engine or of a host, which no input should reach.
inline constexpr Str internal_error = "internal error in include_doctest: ";
inline constexpr Str size_miscounted = "the text's size was miscounted";

}  // namespace include_doctest::detail::messages
