// include-doctest - the text of every message the engine writes
#pragma once

#include "include_doctest/detail/str.hpp"

namespace include_doctest::detail::messages {

// The argument. "expected literal" and the three after it go on with
// ", found \"TOKEN\"", the token as the compiler prints it.
inline constexpr Str empty_argument = "expected filename, found empty parameter list";
inline constexpr Str expected_literal = "expected literal";
inline constexpr Str after_path =
    "expected `,` and a region name, or nothing, after the path";
inline constexpr Str after_comma = "expected a region name, a string literal, after `,`";
inline constexpr Str after_region = "expected nothing after the region name but a `,`";
inline constexpr Str not_a_string_literal = "not a string literal";
inline constexpr Str escapes_unsupported = "escape sequences are unsupported";
inline constexpr Str no_manifest_dir =
    "the CARGO_MANIFEST_DIR environment variable is not set";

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
inline constexpr Str malformed_record = "malformed token record ";
inline constexpr Str unknown_exception = "unknown exception";
inline constexpr Str not_one_literal = "the expansion is not one string literal";

}  // namespace include_doctest::detail::messages
