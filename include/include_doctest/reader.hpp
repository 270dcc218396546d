// include-doctest - the file as a lazy sequence of checked lines
#pragma once

#include <cstddef>
#include <memory>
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
[[nodiscard]] std::string io_error_message(std::string_view shown,
                                           std::string_view what,
                                           std::string_view cause);

/// Storage for line texts: large blocks that never move, so a view of a line
/// stays valid as long as the arena. The line being read grows at the end of
/// the current block and moves to a fresh block only if it outgrows it.
class LineArena {
 public:
  /// Appends bytes to the line being built.
  void append(const char* bytes, std::size_t n);
  /// Ends the line being built and returns it.
  [[nodiscard]] std::string_view finish() noexcept;
  /// The line being built so far.
  [[nodiscard]] std::string_view pending() const noexcept {
    return {block_ + start_, used_ - start_};
  }

 private:
  static constexpr std::size_t first_block = 16 * 1024;
  static constexpr std::size_t largest_block = 4 * 1024 * 1024;

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;  // the pending line is block_[start_, used_)
  std::size_t used_ = 0;
  bool lines_in_block_ = false;
};

/// Reads an open file line by line through an 8 KiB buffer, one line per
/// call. A line ends at a line feed, which is removed together with one
/// carriage return before it. Every line must be valid UTF-8. Failures come
/// back as errors that name the file as `shown`; after the first one the
/// reader yields nothing more. Owns the descriptor and closes it at the end
/// of the file, on failure, or on destruction, whichever comes first.
///
/// The lines it yields are views into storage the reader owns: they stay
/// valid until the reader is destroyed.
class LineReader {
 public:
  static constexpr std::size_t buffer_size = 8 * 1024;

  /// Opens `path` read-only. `shown` is how messages name the file.
  [[nodiscard]] static Result<LineReader> open(std::string_view path,
                                               std::string_view shown,
                                               Span span);

  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// The next line, an error, or empty at the end of the file.
  [[nodiscard]] std::optional<Result<std::string_view>> next();

 private:
  LineReader(int fd, std::string_view shown, Span span);
  Error fail(std::string_view cause);
  void close() noexcept;

  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  bool done_ = false;
  LineArena arena_;
  std::string shown_;
  Span span_;
};

}  // namespace include_doctest
