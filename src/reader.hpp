// include-doctest - the named file's lines, read and checked
#pragma once

#include <cstddef>
#include <cstdint>
#include "include_doctest/detail/str.hpp"

#include "include_doctest/detail/buffer.hpp"
#include "include_doctest/error.hpp"

namespace include_doctest::detail {

/// The most the reader asks of one read: large enough that a big file
/// takes few calls, small enough that each chunk is handled while it is
/// still in the cache.
inline constexpr std::size_t read_chunk = std::size_t{64} * 1024;

/// What one read asks for a file over `large_file` bytes.
inline constexpr std::size_t large_chunk = std::size_t{256} * 1024;
inline constexpr std::size_t large_file = std::size_t{1} << 20;

/// Receives the file's text as it arrives, in order: runs of whole lines
/// (each but the last of the file ends in a line feed), checked UTF-8 and
/// still in the cache. Returns false, when memory ran out, to stop reading.
struct LinesSink {
  void* ctx = nullptr;
  bool (*lines)(void* ctx, detail::Str text) noexcept = nullptr;
};

/// Reads the regular file at `path` to its end into `window`, checking
/// that it is UTF-8 and handing each run of whole lines to `sink` once it
/// is checked, so that a bad line is reported even if a later read fails.
/// The file is read once and kept whole: the text returned views `window`.
/// Failures name the file as `shown` and are reported at `span`; a sink
/// that says stop ran out of memory. The file is closed on every path.
[[nodiscard]] Result<Str> read_lines(detail::Str path, detail::Str shown, Span span,
                                     ByteBuffer& window, LinesSink sink);

/// "I/O error (file {shown}) read failed: out of memory", the words
/// std::io::ErrorKind::OutOfMemory prints.
[[nodiscard]] Error out_of_memory(detail::Str shown, Span span);

}  // namespace include_doctest::detail
