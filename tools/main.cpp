// include-doctest - the command-line tool: the doctest text the macro makes

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>  // _O_BINARY
#include <io.h>     // _write, _setmode
#include <windows.h>

#include <shellapi.h>  // CommandLineToArgvW: after windows.h, which it needs

#include <vector>
#else
#include <unistd.h>  // write
#endif

#include <cerrno>
#include <csignal>  // SIGPIPE
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "command.hpp"
#include "extract.hpp"
#include "include_doctest/lib.hpp"
#include "include_doctest/native.hpp"
#include "include_doctest/utf8.hpp"
#include "locate.hpp"

#ifndef INCLUDE_DOCTEST_VERSION
#error "INCLUDE_DOCTEST_VERSION must be defined by the build"
#endif

namespace {

using include_doctest::native::ByteRange;
using include_doctest::tool::option_name;
using include_doctest::tool::option_value;

// Printed by both usage_error, on standard error, and --help, on standard output ahead of the
// longer text below. A new option has to be added here as well as in the loop in run.
constexpr std::string_view usage =
    "Usage: include-doctest [--manifest-dir DIR] [--region NAME] FILE\n"
    "       include-doctest --arg TOKENS\n"
    "       include-doctest extract [--manifest-dir DIR] [--out DIR] [--dry-run] "
    "[--main]\n"
    "       include-doctest locate [--manifest-dir DIR] FILE:LINE[:COLUMN]\n";

constexpr std::string_view help =
    "Writes the doctest text that include_doctest! makes of a file to standard\n"
    "output, byte for byte, without adding a line feed.\n"
    "\n"
    "A line ending in an empty // comment is hidden behind rustdoc's \"# \", and\n"
    "so is every line from one ending in //{ to one ending in //}; the markers\n"
    "are removed. A marker counts only when the character before it is not /,\n"
    "so /// and // see file:/// are ordinary lines. Visible lines lose their\n"
    "common indentation (a tab counts as four columns) and start flush, and\n"
    "the file's final line feed is dropped.\n"
    "\n"
    "Lines '// region: NAME' and '// endregion' (or '// endregion: NAME') are\n"
    "hidden; with --region NAME (or a second literal in --arg), so is every line\n"
    "outside that region, and the indentation removed is the region's own.\n"
    "\n"
    "  FILE                the file; a relative FILE is taken from DIR, else from\n"
    "                      the current directory (CARGO_MANIFEST_DIR is not read)\n"
    "  --manifest-dir DIR  the directory a relative FILE is taken from\n"
    "  --region NAME       show only the region NAME of FILE\n"
    "  --arg TOKENS        run the macro on TOKENS, its argument as Rust source,\n"
    "                      for example '\"examples/a.rs\", \"push\"'; a relative\n"
    "                      path is taken from CARGO_MANIFEST_DIR, as in the macro\n"
    "  -h, --help          print this help\n"
    "  -V, --version       print the version\n"
    "\n"
    "A failure prints \"error: \" and the macro's message, for --arg with the\n"
    "argument and carets under the offending token. Exit status: 0 on success,\n"
    "1 when the expansion fails, 2 on a usage error.\n"
    "\n"
    "include-doctest extract --help and include-doctest locate --help describe\n"
    "the commands that move inline doctests into files and find a doctest's line.\n";

#if defined(_WIN32)
#ifndef STDOUT_FILENO
#define STDOUT_FILENO 1
#define STDERR_FILENO 2
#endif

// _write takes an unsigned count; a shorter write is allowed anyway.
std::ptrdiff_t write_some(int fd, std::string_view bytes) {
  // One gibibyte fits both the unsigned count _write takes and the int it returns, so a large
  // write cannot come back looking negative. A 3 GiB text goes out in at least three rounds of
  // write_all.
  const std::size_t most = std::size_t{1} << 30;
  return ::_write(fd, bytes.data(),
                  static_cast<unsigned>(bytes.size() < most ? bytes.size() : most));
}

// Windows hands main its arguments in the ANSI code page; the command line
// itself is UTF-16, and as UTF-8 it is what the user typed.
std::vector<std::string> utf8_arguments() {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  // An empty vector tells main to keep the argc and argv it was started with.
  if (wide == nullptr) return args;
  for (int i = 0; i < argc; ++i) {
    // A length of -1 means "up to the NUL", and n then includes that NUL. This first call has no
    // buffer and only measures: "é" gives 3, two bytes and the terminator.
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // When the conversion fails, n is 0 and the string still gets one character, so the pop_back
    // below has something to remove. The argument becomes empty but keeps its place in the list.
    std::string a(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    if (n > 0)
      ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), n, nullptr, nullptr);
    a.pop_back();  // the terminating NUL
    args.push_back(std::move(a));
  }
  ::LocalFree(wide);
  return args;
}
#else
// May write fewer bytes than asked; write_all sends the rest.
std::ptrdiff_t write_some(int fd, std::string_view bytes) {
  return ::write(fd, bytes.data(), bytes.size());
}
#endif

// Returns false at the first real failure and leaves errno as the failed write set it, which
// print_result relies on for its message.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const std::ptrdiff_t n = write_some(fd, bytes);
    if (n < 0) {
      // A signal interrupted the call before it wrote anything, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write only the remainder is left: 4 bytes taken out of 10 leave the last 6 for
    // the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Only prints and returns the exit status; the caller has to return it in turn to stop. The result
// of the write is ignored, as there is no other place to report it.
int usage_error(std::string_view problem) {
  std::string m = "error: ";
  m += problem;
  m += "\n\n";
  m += usage;
  m += "\nFor more information, try 'include-doctest --help'.\n";
  write_all(STDERR_FILENO, m);
  return 2;
}

// A failure to write the result is a failure, not a success with lost text.
int print_result(std::string_view text) {
  if (write_all(STDOUT_FILENO, text)) return 0;
#if defined(_WIN32)
  // errno holds the C library's own number; the system's is the one shown.
  const int err = static_cast<int>(_doserrno);
#else
  // Read before the message is built and written, since either step may change errno.
  const int err = errno;
#endif
  write_all(STDERR_FILENO, "error: could not write to standard output: " +
                               std::string(include_doctest::os_error_text(err).view()) +
                               "\n");
  return 1;
}

// Columns as the compiler counts them in its diagnostics: one per
// character, four per tab.
std::size_t columns(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character counts once,
  // at its lead byte. "é" and a tab, three bytes, make 1 + 4 = 5 columns.
  std::size_t n = 0;
  for (const char c : text) {
    if (c == '\t') {
      n += 4;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++n;
    }
  }
  return n;
}

// Unlike columns, this counts a tab as one. It serves the column number in the "-->" line, while
// columns serves the placing of the carets.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The line of `arg` where the error starts, with carets under its bytes up
// to the end of that line, the way the compiler shows a span. A call-site
// error (no range) is shown under the whole argument's first line.
std::string diagnostic(std::string_view message, std::string_view arg,
                       std::optional<ByteRange> range) {
  std::size_t begin = 0;
  std::size_t end = arg.find('\n');
  if (end == std::string_view::npos) end = arg.size();
  if (range) {
    // Both ends are clamped to the argument, and end is kept at or after begin. Otherwise substr
    // could throw for a begin past the end, and end - begin could wrap round to a huge length.
    begin = std::min(range->begin, arg.size());
    end = std::max(std::min(range->end, arg.size()), begin);
  }
  // The search starts one byte before begin, so a line feed at begin itself still belongs to the
  // line it ends. For begin 0 that subtraction would wrap and search the whole text. In "a\nbc"
  // with begin 3 it finds index 1, so the line starts at 2 and is number 2.
  const std::size_t newline =
      begin == 0 ? std::string_view::npos : arg.rfind('\n', begin - 1);
  const std::size_t line_begin = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t line_end = arg.find('\n', begin);
  if (line_end == std::string_view::npos) line_end = arg.size();
  std::size_t line_number = 1;
  for (std::size_t i = 0; i < line_begin; ++i) line_number += arg[i] == '\n';

  const std::string before =
      include_doctest::to_utf8_lossy(arg.substr(line_begin, begin - line_begin));
  // A range that runs over several lines is cut at the end of its first one, the only line shown.
  const std::string marked =
      include_doctest::to_utf8_lossy(arg.substr(begin, std::min(end, line_end) - begin));
  std::string line =
      include_doctest::to_utf8_lossy(arg.substr(line_begin, line_end - line_begin));
  std::string shown;
  // Each tab becomes four spaces wherever it stands, matching columns; if the two differed, the
  // carets would drift from the text.
  for (const char c : line) shown += c == '\t' ? std::string(4, ' ') : std::string(1, c);
  while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\r'))
    shown.pop_back();

  const std::string number = std::to_string(line_number);
  const std::string pad(number.size(), ' ');
  std::string out = "error: ";
  out += message;
  out += '\n';
  out +=
      pad + "--> --arg:" + number + ':' + std::to_string(characters(before) + 1) + '\n';
  out += pad + " |\n";
  out += number + " |";
  if (!shown.empty()) out += ' ' + shown;
  out += '\n';
  // An empty range, such as one at the end of the input, still gets one caret. For a tab followed
  // by "x y" with the range on y, before is three characters, so the header says column 4, while
  // the caret is set in by 4 + 1 + 1 = 6 spaces.
  out += pad + " | " + std::string(columns(before), ' ') +
         std::string(std::max<std::size_t>(columns(marked), 1), '^') + '\n';
  return out;
}

// The range in the error is an offset into tokens, so diagnostic must be given the same text that
// was expanded.
int expand_argument(std::string_view tokens) {
  include_doctest::native::ArgumentExpansion expansion =
      include_doctest::native::expand_argument(tokens);
  if (!expansion.text) {
    const auto& error = expansion.text.error();
    write_all(STDERR_FILENO, diagnostic(error.message, tokens, error.range));
    return 1;
  }
  return print_result(*expansion.text);
}

int expand_file(std::string_view file, std::string_view dir,
                std::optional<std::string_view> region) {
  // Messages name FILE as given; a command line need not be UTF-8.
  const std::string shown = include_doctest::to_utf8_lossy(file);
  // Built from the bytes of FILE as given, not from shown, where a replaced byte could name a
  // different file.
  const std::string path = include_doctest::join_path(dir, file);
  include_doctest::Result<std::string> text =
      include_doctest::expand_file(path, shown, include_doctest::Span{},
                                   {region.has_value(), region.value_or(""), {}});
  if (!text) {
    std::string m = "error: ";
    m += text.error().message();
    m += '\n';
    write_all(STDERR_FILENO, m);
    return 1;
  }
  return print_result(*text);
}

// Picks the mode and returns the exit status. The string views collected below point into argv,
// which must stay alive until this returns.
int run(int argc, char** argv) {
  // A command counts only as the very first argument, so a file called extract can still be
  // reached as "-- extract" or "./extract". The shifted argc and argv put the command's own name
  // at index 0.
  if (argc > 1 && std::string_view(argv[1]) == "extract") {
    return include_doctest::tool::run_command(include_doctest::tool::extract_command,
                                              argc - 1, argv + 1);
  }
  if (argc > 1 && std::string_view(argv[1]) == "locate") {
    return include_doctest::tool::run_command(include_doctest::tool::locate_command,
                                              argc - 1, argv + 1);
  }
  std::optional<std::string_view> file;
  std::optional<std::string_view> dir;
  std::optional<std::string_view> arg;
  std::optional<std::string_view> region;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" is taken as a FILE name, and so is everything after "--", even if it starts with
    // a dash.
    if (options_done || !a.starts_with('-') || a == "-") {
      if (file) return usage_error("more than one FILE given");
      file = a;
      continue;
    }
    if (a == "--") {
      options_done = true;
    } else if (a == "-h" || a == "--help") {
      // Help is printed as soon as it is met, so later arguments go unchecked, but a mistake
      // before it is reported first.
      std::string text(usage);
      text += '\n';
      text += help;
      return print_result(text);
    } else if (a == "-V" || a == "--version") {
      return print_result("include-doctest " INCLUDE_DOCTEST_VERSION "\n");
    } else {
      const std::string_view name = option_name(a);
      // Checked before the value is looked for, so that a mistyped option is called unknown rather
      // than said to lack a value.
      if (name != "--arg" && name != "--manifest-dir" && name != "--region") {
        return usage_error("unknown option '" + include_doctest::to_utf8_lossy(a) + "'");
      }
      // The index goes along because the value may be the next argument, as in "--region push".
      const std::optional<std::string_view> value = option_value(a, argc, argv, i);
      if (!value) return usage_error(std::string(name) + " needs a value");
      // The last branch can stand for --manifest-dir because the check above let only three names
      // through. A further option needs a change in both places.
      std::optional<std::string_view>& slot = name == "--arg"      ? arg
                                              : name == "--region" ? region
                                                                   : dir;
      if (slot) return usage_error(std::string(name) + " given twice");
      slot = *value;
    }
  }
  // Tested after the loop, so the conflict is found in whichever order the options were given.
  if (arg && (file || dir || region)) {
    return usage_error("--arg takes neither FILE, --manifest-dir nor --region");
  }
  if (arg) return expand_argument(*arg);
  if (!file) return usage_error("no FILE given");
  return expand_file(*file, dir.value_or(""), region);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(SIGPIPE)
  // A reader that stops early (`| head`) makes the write fail with EPIPE,
  // reported and exit status 1, instead of killing the tool unannounced.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Covers the conversion of the arguments as well as run, so an exception from either ends in a
  // message and status 1.
  try {
#if defined(_WIN32)
    // Text mode would write "\r\n" for each "\n": the output is bytes.
    ::_setmode(STDOUT_FILENO, _O_BINARY);
    ::_setmode(STDERR_FILENO, _O_BINARY);
    // args owns the bytes and pointers only refers to them. Both live in the try block itself, so
    // they outlast the call to run, and the pointers are taken only once args has stopped growing.
    std::vector<std::string> args = utf8_arguments();
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    if (!pointers.empty()) {
      argc = static_cast<int>(pointers.size());
      // Added after argc is taken, so the closing null that argv[argc] must hold is not counted as
      // an argument.
      pointers.push_back(nullptr);
      argv = pointers.data();
    }
#endif
    return run(argc, argv);
  } catch (const std::exception& e) {
    write_all(STDERR_FILENO,
              "error: " +
                  std::string(include_doctest::internal_error_message(e.what()).view()) +
                  "\n");
  } catch (...) {
    write_all(
        STDERR_FILENO,
        "error: " +
            std::string(
                include_doctest::internal_error_message("unknown exception").view()) +
            "\n");
  }
  // Reached only from the handlers above.
  return 1;
}
