// include-doctest - the read size of the benchmark's baseline
//
// Not part of the API and not installed: bench/ sizes its read-and-count
// baseline by this, the reader's former buffer, until it names its own.
#pragma once

#include <cstddef>

namespace include_doctest {

struct LineReader {
  static constexpr std::size_t buffer_size = 8 * 1024;
};

}  // namespace include_doctest
