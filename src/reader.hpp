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

/// What one read asks for a file read through the window (larger than
/// keep_limit): a quarter of the calls, and still within a core's L2 cache.
/// Small files keep read_chunk, so that their memory stays small.
inline constexpr std::size_t window_chunk = std::size_t{256} * 1024;

/// Receives the file's text as it arrives, in order: runs of whole lines
/// (each but the last of the file ends in a line feed), checked UTF-8 and
/// still in the cache. Returns false to stop reading; the reader then fails
/// with the error the sink sets.
struct LinesSink {
  void* ctx = nullptr;
  bool (*lines)(void* ctx, detail::Str text) noexcept = nullptr;
};

/// Files up to this size are kept whole for the second pass: a second open
/// and read costs more than holding them. Larger ones are read again, which
/// costs less than fresh memory for a copy.
inline constexpr std::size_t keep_limit = std::size_t{1} << 20;

/// What one reading of a file saw: its length and a digest of its bytes,
/// so that a second reading can tell whether the file changed in between.
struct ReadSummary {
  std::uint64_t bytes = 0;
  std::uint64_t digest = 0;
  /// `window` kept all of the file: it is small, or the system reported no
  /// size (files under /proc and /sys), and such a file may read
  /// differently each time.
  bool kept = false;
};

/// Which reading of a file this is. A second reading is not checked for
/// UTF-8 again: its caller compares its summary with the first's and drops
/// what it made of the bytes unless they are the same.
enum class Reading { first, again };

/// Reads the regular file at `path` to its end through `window`, checking
/// that it is UTF-8 and handing each run of whole lines to `sink` once it
/// is checked, so that a bad line is reported even if a later read fails.
/// The window holds one chunk and the line in progress, unless the file
/// is kept (see ReadSummary::kept). Failures name the file as
/// `shown` and are reported at `span`; `sink_failed` is the error for a sink
/// that said stop. The file is closed on every path.
[[nodiscard]] Result<ReadSummary> read_lines(detail::Str path, detail::Str shown,
                                             Span span, ByteBuffer& window,
                                             LinesSink sink, const Error& sink_failed,
                                             Reading reading = Reading::first);

/// "I/O error (file {shown}) read failed: out of memory", the words
/// std::io::ErrorKind::OutOfMemory prints.
[[nodiscard]] Error out_of_memory(detail::Str shown, Span span);

/// "I/O error (file {shown}) read failed: the file changed while it was
/// read": the two readings the expansion makes did not agree.
[[nodiscard]] Error changed_while_read(detail::Str shown, Span span);

}  // namespace include_doctest::detail
