// include-doctest - a consumer of the installed package: the engine on a
// file, and the native host on a macro argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"

namespace {

// Returns 1 so that a check can report and leave main in one statement; the brackets make leading
// or trailing spaces in `got` visible.
int fail(const char* what, const std::string& got) {
  std::fprintf(stderr, "FAIL: %s: got [%s]\n", what, got.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage", "consumer SCRATCH_FILE");
  const std::string path = argv[1];
  // The temporary stream closes at the semicolon, so the bytes are on disk before expand_file
  // reads them.
  std::ofstream(path, std::ios::binary) << "use x::y; //\n    # not hidden\n";
  // Line one loses its `//` but keeps the space before it; line two loses its four spaces and has
  // its `#` doubled; the final line feed goes.
  const std::string want = "# use x::y; \n## not hidden";

  auto text = include_doctest::expand_file(path, path, include_doctest::Span{});
  if (!text) return fail("expand_file", std::string(text.error().message()));
  if (*text != want) return fail("expand_file", *text);

  auto arg = include_doctest::native::expand_argument("\"" + path + "\"");
  if (!arg.text) return fail("expand_argument", arg.text.error().message);
  if (*arg.text != want) return fail("expand_argument", *arg.text);

  auto refused = include_doctest::native::expand_argument("b\"x.rs\"");
  if (refused.text) return fail("expand_argument on a byte string", *refused.text);
  // Matching the exact message keeps another failure, such as a missing x.rs, from passing as this
  // refusal.
  if (refused.text.error().message != "not a string literal")
    return fail("expand_argument on a byte string", refused.text.error().message);

  std::puts("consumer: ok");
  return 0;
}
