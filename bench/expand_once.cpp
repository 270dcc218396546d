// include-doctest - expands one file once, for peak-memory measurements
//
// Prints the size of the text. The peak resident size is read by whoever
// runs it (scripts/bench.sh), against a run on an empty file, so that the
// difference is what the expansion itself holds.

#include <cstdio>
#include <string>

#include "include_doctest/lib.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: expand_once FILE\n");
    return 2;
  }
  include_doctest::Result<std::string> text =
      include_doctest::expand_file(argv[1], argv[1], include_doctest::Span{});
  if (!text) {
    const std::string message(text.error().message());
    std::fprintf(stderr, "error: %s\n", message.c_str());
    return 1;
  }
  std::printf("%zu\n", text->size());
  return 0;
}
