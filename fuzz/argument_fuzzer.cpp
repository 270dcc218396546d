// include-doctest fuzzing - the macro run on arbitrary argument source text
// through the native lexer, as the command-line tool runs it

#include <sys/stat.h>  // mkdir
#include <unistd.h>    // rmdir, unlink

#include <cstddef>
#include <cstdint>
#include <cstdlib>  // setenv, mkdtemp
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rustc/macro.hpp"
#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"
#include "include_doctest/utf8.hpp"
#include "reference.hpp"

namespace idt = include_doctest;
namespace native = include_doctest::native;
namespace ref = include_doctest::fuzz;

namespace {

// The package the argument names files in: a doctest, a file of quotes,
// backslashes and control characters for the output literal, a file that
// is not UTF-8, and a directory.
struct Package {
  std::string dir;

  // The directory must exist under its final name before the files are written and before
  // CARGO_MANIFEST_DIR is set to it; expected() joins its paths to the same directory.
  Package() {
    const char* tmp = std::getenv("TMPDIR");
    dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/idt-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside dir itself, so dir holds the real name from here on.
    if (::mkdtemp(dir.data()) == nullptr) ref::fail("mkdtemp");
    write("a.rs", "use a::b; //\nfn main() {\n    go(); //{\n}\n//}\n");
    // The array's size, less the closing terminator, is passed on because the text holds a NUL in
    // its middle, where a plain C string would end.
    static constexpr char quoting[] = "\"\\\" \\n \t\r\0\x7f\x1b '#' \u2028\n";
    write("q.rs", std::string(quoting, sizeof quoting - 1));
    // 0xC0 0xAF is an overlong encoding of '/', which UTF-8 forbids.
    write("bad.rs", "ok\n\xc0\xaf\n");
    ::mkdir((dir + "/d").c_str(), 0700);
    ::setenv("CARGO_MANIFEST_DIR", dir.c_str(), 1);
  }
  // rmdir removes only empty directories, so the files and d go first. A file added in the
  // constructor needs its name in this list too.
  ~Package() {
    for (const char* name : {"a.rs", "q.rs", "bad.rs"})
      ::unlink((dir + "/" + name).c_str());
    ::rmdir((dir + "/d").c_str());
    ::rmdir(dir.c_str());
  }
  // A copy's destructor would delete the directory while the other object still names it.
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // The temporary stream closes at the end of the statement, so the bytes have left its buffer
  // before the constructor goes on.
  void write(const char* name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
};

// Built on the first call and shared by every later input; the directory goes at normal process
// exit.
const Package& package() {
  static const Package p;
  return p;
}

// Half-open bounds: with size 5, 5..5 passes and 4..6 fails. An error without a range passes too.
void check_range(const std::optional<native::ByteRange>& range, std::size_t size) {
  if (range && (range->begin > range->end || range->end > size))
    ref::fail("an error points outside the argument");
}

// What the macro must give for lexed tokens, or nothing when the argument
// names a file outside the package, which the harness does not open.
std::optional<native::ArgumentExpansion> expected(native::NativeHost& host,
                                                  const native::TokenStream& tokens) {
  using Text = idt::Result<std::string, native::ArgumentError>;
  // Spans are turned into byte ranges by the host, so it must be the one that lexed these tokens.
  const auto error = [&](std::string message, idt::Span span) {
    return native::ArgumentExpansion{
        Text(native::ArgumentError{std::move(message), host.range(span)}), {}};
  };
  // With no token to point at, the error takes the call site.
  if (tokens.trees.empty())
    return error("expected filename, found empty parameter list", host.call_site());
  const native::TokenTree& first = tokens.trees.front();
  if (first.kind() != idt::TokenKind::literal)
    return error("expected literal, found \"" + native::print(first) + "\"",
                 first.span());
  idt::Result<idt::detail::String> path =
      idt::parse_literal(host.as_literal(first).text, first.span());
  if (!path) return error(std::string(path.error().message()), path.error().span());
  // Then `,`, a region literal and `,`, each optional from the first one
  // missing on; the argument is read whole before the file is opened.
  const std::vector<native::TokenTree>& trees = tokens.trees;
  const auto found = [&](const char* expected, const native::TokenTree& t) {
    return error(std::string(expected) + ", found \"" + native::print(t) + "\"",
                 t.span());
  };
  const auto is_comma = [](const native::TokenTree& t) {
    return t.kind() == idt::TokenKind::punct && native::print(t) == ",";
  };
  constexpr const char* after_path =
      "expected `,` and a region name, or nothing, after the path";
  constexpr const char* after_region = "expected nothing after the region name but a `,`";
  std::optional<std::string> region;
  idt::Span region_span;
  // The checks run left to right, so the first misfit decides the message. A lone comma after the
  // path, as in "a.rs", followed by nothing, is accepted.
  if (trees.size() > 1 && !is_comma(trees[1])) return found(after_path, trees[1]);
  if (trees.size() > 2) {
    const native::TokenTree& r = trees[2];
    if (r.kind() != idt::TokenKind::literal)
      return found("expected a region name, a string literal, after `,`", r);
    idt::Result<idt::detail::String> name =
        idt::parse_literal(host.as_literal(r).text, r.span());
    if (!name) return error(std::string(name.error().message()), name.error().span());
    region = std::string(name->view());
    region_span = r.span();
  }
  // Four tokens are the most that pass: path, comma, region, comma. A fifth is reported even if it
  // is another comma.
  if (trees.size() > 3 && !is_comma(trees[3])) return found(after_region, trees[3]);
  if (trees.size() > 4) return found(after_region, trees[4]);
  // Tested only after the syntax, so a malformed argument is still compared when its path holds a
  // slash.
  if (path->view().find('/') != std::string_view::npos) return std::nullopt;
  // The flag keeps an empty region literal apart from no region at all. Failures of the path and
  // of the region carry separate spans.
  idt::Result<std::string> text = idt::expand_file(
      idt::join_path(package().dir, *path), *path, first.span(),
      idt::RegionName{region.has_value(), region.value_or(""), region_span});
  if (!text) return error(std::string(text.error().message()), text.error().span());
  return native::ArgumentExpansion{Text(std::move(*text)), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)package();

  native::NativeHost host;
  const idt::Result<native::TokenStream> lexed = native::lex(host, input);
  if (!lexed) {
    check_range(host.range(lexed.error().span()), size);
    if (lexed.error().message().empty()) ref::fail("a lexer error without a message");
    if (!idt::is_valid_utf8(lexed.error().message()))
      ref::fail("a lexer message is not UTF-8");
    // The raw input is lexed a second time inside the macro, which must end in the same message
    // and the same range.
    const native::ArgumentExpansion got = native::expand_argument(input);
    if (got.text || got.text.error().message != lexed.error().message() ||
        got.text.error().range != host.range(lexed.error().span()))
      ref::fail("the macro does not report the lexer's error");
    return 0;
  }

  // The printer's promise: its text lexes back to the same tokens.
  const std::string printed = native::print(*lexed);
  // The printed text gets a host of its own, since its byte positions differ from the input's. For
  // the same reason the two token streams are compared by their printed form and not by range.
  native::NativeHost again;
  const idt::Result<native::TokenStream> relexed = native::lex(again, printed);
  if (!relexed) ref::fail("printed tokens do not lex", printed);
  if (native::print(*relexed) != printed)
    ref::fail("printed tokens lex differently", printed);

  const std::optional<native::ArgumentExpansion> want = expected(host, *lexed);
  // Leaving here keeps the macro from being run on a path with a slash.
  if (!want) return 0;
  const native::ArgumentExpansion got = native::expand_argument(input);
  if (want->text) {
    if (!got.text)
      ref::fail("the macro failed on a file that expands", got.text.error().message);
    // The expected text comes from expand_file directly, so this checks the argument handling and
    // the output literal rather than the expansion rules.
    if (*got.text != *want->text)
      ref::fail("the literal's value is not the file's text", *got.text);
  } else {
    if (got.text) ref::fail("the macro succeeded where it must fail", *got.text);
    if (got.text.error().message != want->text.error().message ||
        got.text.error().range != want->text.error().range)
      ref::fail("unexpected message or location", got.text.error().message);
    // Equality alone would miss a bad range that both sides share, as both take theirs from the
    // native lexer's spans.
    check_range(got.text.error().range, size);
  }
  return 0;
}
