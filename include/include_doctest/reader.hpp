// include-doctest - the file as a lazy sequence of checked lines
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include_doctest/error.hpp"

namespace include_doctest {

/// "{description} (os error {number})", the description as the XSI
/// strerror_r writes it into a 128-byte buffer.
[[nodiscard]] std::string os_error_text(int errnum);

/// "I/O error (file {shown}) {what}: {cause}".
[[nodiscard]] std::string io_error_message(std::string_view shown, std::string_view what,
                                           std::string_view cause);

/// Reads an open file line by line, 8 KiB per read, one line per call. A
/// line ends at a line feed, which is removed together with one carriage
/// return before it. Every line must be valid UTF-8. Failures come back as
/// errors that name the file as `shown`; after the first one the reader
/// yields nothing more. Owns the descriptor and closes it at the end of the
/// file, on failure, or on destruction, whichever comes first.
///
/// Each read lands in large blocks that the reader owns and never moves, so
/// the lines it yields are views that stay valid until the reader is
/// destroyed and no line is copied (except one that a block cannot hold to
/// its end, which moves once to a fresh block).
class LineReader {
 public:
  static constexpr std::size_t buffer_size = 8 * 1024;

  /// Opens `path` read-only. `shown` is how messages name the file.
  [[nodiscard]] static Result<LineReader> open(std::string_view path,
                                               std::string_view shown, Span span);

  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// The next line, an error, or empty at the end of the file.
  [[nodiscard]] std::optional<Result<std::string_view>> next();

 private:
  static constexpr std::size_t first_block = 16 * 1024;
  static constexpr std::size_t largest_block = 4 * 1024 * 1024;

  LineReader(int fd, std::string_view shown, Span span);
  Error fail(std::string_view cause);
  void close() noexcept;
  // Makes room for one more read after the line being read.
  void reserve_read();

  int fd_ = -1;
  bool done_ = false;
  std::vector<char*> blocks_;  // owned, each from new char[]
  char* block_ = nullptr;      // the block being filled
  std::size_t capacity_ = 0;   // its size
  std::size_t line_ = 0;       // the line being read starts here,
  std::size_t scanned_ = 0;    // is known to have no line feed up to here,
  std::size_t filled_ = 0;     // and the bytes read end here
  bool lines_in_block_ = false;
  std::string shown_;
  Span span_;
};

}  // namespace include_doctest
