// include-doctest - the named file's bytes, read whole and checked
#pragma once

#include <cstddef>
#include <string_view>

#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/error.hpp"

namespace include_doctest::detail {

/// The most the reader asks of one read: large enough that a big file
/// takes few calls, small enough that each chunk is checked while it is
/// still in the cache.
inline constexpr std::size_t read_chunk = 64 * 1024;

/// Reads the regular file at `path` to its end and checks that it is UTF-8.
/// Complete lines are checked as they arrive, so a bad line is reported
/// even if a later read fails. Failures name the file as `shown` and are
/// reported at `span`; the file is closed on every path.
[[nodiscard]] Result<ByteBuffer> read_file(std::string_view path, std::string_view shown,
                                           Span span);

/// "I/O error (file {shown}) read failed: out of memory", the words
/// std::io::ErrorKind::OutOfMemory prints.
[[nodiscard]] Error out_of_memory(std::string_view shown, Span span);

}  // namespace include_doctest::detail
