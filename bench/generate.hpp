// include-doctest - deterministic input files for the benchmarks
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace include_doctest::bench {

/// A Rust-like source file of `bytes` bytes (the last line may be cut short
/// at a line boundary): lines of 0 to 100 bytes with a mean near 35,
/// indentation with spaces and sometimes tabs, about one line in ten hidden
/// by a trailing `//`, occasional `//{ … //}` blocks, blank lines, and
/// multi-byte UTF-8 in a few percent of the lines (comments and strings).
/// The same seed always gives the same text.
[[nodiscard]] std::string rust_like(std::size_t bytes, std::uint64_t seed);

/// One line of `bytes` bytes of Rust-like tokens, with no line feed at all.
[[nodiscard]] std::string single_line(std::size_t bytes, std::uint64_t seed);

/// `count` empty lines.
[[nodiscard]] std::string empty_lines(std::size_t count);

/// Writes `text` to `path`, replacing it. Returns false and leaves errno set
/// on failure.
[[nodiscard]] bool write_file(const std::string& path, std::string_view text);

}  // namespace include_doctest::bench
