// include-doctest - writes a benchmark input file
//
// usage: bench_generate rust|one_line|empty_lines SIZE FILE
// SIZE is bytes (rust, one_line) or lines (empty_lines).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "generate.hpp"

// Writes one generated text to a file, the shape name choosing the generator and SIZE its length.
// The whole text is built in memory before the file is opened, so a bad argument leaves an
// existing FILE untouched. The exit status is 2 for a bad argument and 1 for a failed write.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_generate rust|one_line|empty_lines SIZE FILE\n");
    return 2;
  }
  const std::string_view shape = argv[1];
  char* end = nullptr;
  const unsigned long long size = std::strtoull(argv[2], &end, 10);
  // The first test catches text with no leading number, such as "x" or an empty argument; the
  // second catches leftovers, such as the "k" of "64k".
  if (end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "bench_generate: SIZE must be a number, not '%s'\n", argv[2]);
    return 2;
  }
  constexpr std::uint64_t seed = 0x1dc0ffee;  // the one expand_bench uses
  std::string text;
  if (shape == "rust") {
    text = include_doctest::bench::rust_like(size, seed);
  } else if (shape == "one_line") {
    text = include_doctest::bench::single_line(size, seed);
  } else if (shape == "empty_lines") {
    text = include_doctest::bench::empty_lines(size);
  } else {
    std::fprintf(stderr, "bench_generate: unknown shape '%s'\n", argv[1]);
    return 2;
  }
  if (!include_doctest::bench::write_file(argv[3], text)) {
    std::fprintf(stderr, "bench_generate: cannot write %s: %s\n", argv[3],
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
