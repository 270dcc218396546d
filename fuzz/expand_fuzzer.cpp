// include-doctest fuzzing - the whole expansion of a file through the real
// reader, on arbitrary file bytes

#include <fcntl.h>   // open
#include <unistd.h>  // write, close, dup, rmdir, unlink

#include <cstddef>
#include <cstdint>
#include <cstdlib>  // std::atexit, mkdtemp
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include_doctest/lib.hpp"
#include "include_doctest/utf8.hpp"
#include "layout.hpp"
#include "reference.hpp"
#if defined(INCLUDE_DOCTEST_FUZZ_NATIVE)
#include "include_doctest/native.hpp"
#endif

namespace idt = include_doctest;
namespace ref = include_doctest::fuzz;

namespace {

constexpr idt::Span span{3};
constexpr std::string_view shown = "examples/f.rs";
constexpr std::string_view not_utf8 =
    "I/O error (file examples/f.rs) read failed: stream did not contain valid UTF-8";

std::string& temp_dir() {
  static std::string dir;
  return dir;
}

void remove_temp_files() {
  const std::string& dir = temp_dir();
  if (dir.empty()) return;
  ::unlink((dir + "/f.rs").c_str());
  ::rmdir(dir.c_str());
}

const std::string& file_path() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/idt-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) ref::fail("mkdtemp");
    temp_dir() = pattern;
    std::atexit(remove_temp_files);
    return pattern + "/f.rs";
  }();
  return path;
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) ref::fail("cannot write the input file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ref::fail("cannot write the input file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The lowest free descriptor: it moves if the expansion leaks one.
int lowest_free_fd() {
  const int fd = ::dup(0);
  if (fd >= 0) ::close(fd);
  return fd;
}

// The same text from the bytes in memory, without the reader: a leading
// byte-order mark dropped, lines split plainly, each classified and laid
// out, and written with the minimum recounted here.
std::string expected_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::vector<std::string> lines = ref::split_lines(bytes, true);
  idt::detail::Classifier classifier;
  std::vector<idt::detail::LineLayout> layouts;
  std::optional<std::size_t> min_indent;
  for (const std::string& line : lines) {
    layouts.push_back(idt::detail::layout_by_rules(classifier, line, true));
    const idt::detail::LineLayout& l = layouts.back();
    if (l.visible && !l.blank && (!min_indent || l.indent.width < *min_indent))
      min_indent = l.indent.width;
  }
  std::string out;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    if (i != 0) out += '\n';
    std::string line(4 * lines[i].size() + 3, '\0');
    line.resize(static_cast<std::size_t>(
        idt::detail::write_line(line.data(), layouts[i], min_indent.value_or(0)) -
        line.data()));
    out += line;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& path = file_path();
  write_file(path, bytes);

  const int free_before = lowest_free_fd();
  const idt::Result<std::string> got = idt::expand_file(path, shown, span);
  if (lowest_free_fd() != free_before) ref::fail("the expansion left a descriptor open");

  // A line feed never falls inside a multi-byte character, so every line is
  // valid exactly when the whole file is.
  if (ref::reference_utf8(bytes)) {
    if (!got) ref::fail("valid text refused", got.error().message());
    if (*got != expected_text(bytes))
      ref::fail("the reader's lines differ from a plain split", *got);
#if defined(INCLUDE_DOCTEST_FUZZ_NATIVE)
    // Whatever the file holds, the literal the host makes has it as value.
    const idt::native::NativeHost host;
    const std::optional<std::string> value =
        idt::native::string_value(host.string_literal(*got).text);
    if (value != *got) ref::fail("the text does not survive the string literal", *got);
#endif
  } else {
    if (got) ref::fail("invalid UTF-8 accepted", *got);
    // The only message a readable regular file can bring.
    if (got.error().message() != not_utf8)
      ref::fail("unexpected message", got.error().message());
    if (got.error().span() != span) ref::fail("the error lost its span");
  }
  return 0;
}
