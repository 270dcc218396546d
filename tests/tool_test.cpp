// The include-doctest tool run as a real process: output bytes, exit
// status, messages and carets.

#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#endif

#include "os_errors.hpp"
#include "temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using include_doctest::test_support::a_directory;
using include_doctest::test_support::no_such_file;
using include_doctest::test_support::slurp;
using include_doctest::test_support::TempDir;

// What one run of the tool left behind. run fills it, and the tests compare status and bytes
// exactly, so nothing here is trimmed or normalized.
struct Outcome {
  // Stays -1 on Windows if the process could not be started. On POSIX, 127 also stands for a child
  // that failed before or at the exec, and 128 plus the signal number for one that a signal
  // killed.
  int status = -1;
  std::string out;
  std::string err;

  // Without a line feed, find gives npos and substr returns the whole text, so a one-line or empty
  // stderr works too.
  [[nodiscard]] std::string first_err_line() const {
    return err.substr(0, err.find('\n'));
  }
};

// The tests fill this by position, as in {"/", dir.str(), ""}, so reordering the fields or
// inserting one before stdout_path changes what those calls mean.
struct Options {
  std::string cwd = ".";
  std::optional<std::string> manifest_dir;  // CARGO_MANIFEST_DIR, unset if empty
  // When this is set, run does not read the output back and Outcome::out stays empty.
  std::string stdout_path;                  // default: a capture file
  // Read only in the POSIX branch of run. The pipe then takes the place of the capture file, so
  // Outcome::out is empty here as well.
  bool stdout_reader_gone = false;          // a pipe whose reader has closed it
};

#if defined(_WIN32)
// Quoted as the C runtime splits a command line back into arguments.
std::wstring quoted(const std::wstring& arg) {
  std::wstring q = L"\"";
  // Backslashes are held back because their meaning depends on what follows: they are literal
  // before an ordinary character but act as escapes before a quote.
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, each pending backslash is doubled and one more escapes the quote itself: one
    // backslash and a quote become three backslashes and a quote. Before other characters the
    // count is unchanged.
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  // The closing quote follows, so trailing backslashes are doubled too. Otherwise an argument
  // ending in one, such as a folder path, would escape that quote and run into the next argument.
  q.append(2 * backslashes, L'\\');
  return q + L'"';
}
#endif

// Runs the tool with `args`; stdout and stderr are captured through files.
Outcome run(const std::vector<std::string>& args, const Options& o = {}) {
  // Removed with its files when run returns, so both captures must be read before that. Each run
  // has its own folder, and no output of an earlier run can show up in it.
  TempDir capture;
  const std::string out_path =
      o.stdout_path.empty() ? capture.str() + "/out" : o.stdout_path;
  const std::string err_path = capture.str() + "/err";
#if defined(_WIN32)
  using include_doctest::test_support::utf8_path;
  // The TRUE makes the handles inheritable. The child can write to them only because
  // CreateProcessW below is also told to inherit handles.
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  const auto create = [&](const std::string& path) {
    return ::CreateFileW(utf8_path(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out = create(out_path);
  const HANDLE err = create(err_path);
  const std::wstring tool = utf8_path(INCLUDE_DOCTEST_TOOL_PATH).wstring();
  // The first word of the command line becomes the child's argv[0], so the tool's path is quoted
  // and put there although it is also passed separately.
  std::wstring command = quoted(tool);
  for (const std::string& a : args) command += L' ' + quoted(utf8_path(a).wstring());
  // The child inherits this process's environment.
  ::SetEnvironmentVariableW(
      L"CARGO_MANIFEST_DIR",
      o.manifest_dir ? utf8_path(*o.manifest_dir).wstring().c_str() : nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  Outcome r;
  const std::wstring cwd = utf8_path(o.cwd).wstring();
  // The command goes in as a writable buffer because CreateProcessW may modify it in place.
  EXPECT_TRUE(::CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, cwd.c_str(), &startup, &process));
  // The structure was zeroed, so a null handle means the start failed. The wait is then skipped
  // and status keeps its -1.
  if (process.hProcess != nullptr) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    r.status = static_cast<int>(code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(out);
  ::CloseHandle(err);
#else
  std::vector<char*> argv;
  std::string tool = INCLUDE_DOCTEST_TOOL_PATH;
  argv.push_back(tool.data());
  // execv takes pointers to non-const characters, hence a copy of args. argv points into these
  // strings, so owned and tool must stay alive and unchanged until the exec.
  std::vector<std::string> owned = args;
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  // The child leaves by _exit, not exit, so that it neither flushes stdio buffers copied from the
  // test process nor runs its exit handlers.
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(o.cwd.c_str()) != 0) {
      ::_exit(127);
    }
    // With the read end closed before the exec, the tool's first write to standard output meets a
    // broken pipe. The default SIGPIPE action survives the exec, so a tool that does nothing about
    // the signal is killed by it.
    if (o.stdout_reader_gone) {
      int ends[2];
      if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], 1) < 0)
        ::_exit(127);
      // As a shell starts it, whatever this test process does with SIGPIPE.
      ::signal(SIGPIPE, SIG_DFL);
    }
    // Set after the fork, so only the child's environment changes and the test process keeps its
    // own.
    if (o.manifest_dir) {
      ::setenv("CARGO_MANIFEST_DIR", o.manifest_dir->c_str(), 1);
    } else {
      ::unsetenv("CARGO_MANIFEST_DIR");
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  Outcome r;
  int wstatus = 0;
  EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
  // Follows the shell's convention: death by SIGPIPE, signal 13, is reported as 141 and cannot
  // pass for the tool's own 1 or 2.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
#endif
  // A path given by the test may be a device. Reading /dev/full, for example, yields zeros without
  // end.
  if (o.stdout_path.empty())
    r.out = slurp(include_doctest::test_support::utf8_path(out_path));
  r.err = slurp(include_doctest::test_support::utf8_path(err_path));
  return r;
}

// A fixture file whose doctest text has a hidden line, indentation to
// remove (a tab the cut splits, whitespace after the cut kept as written,
// blank lines with spaces and tabs), CRLF and no final line feed.
const std::string fixture =
    "use a::b; //\r\n  fn main() {\n      go();\n\t  tab();\n"
    "  \t\u00a0\f\u3000\vkept();\n   \n\t\n  }\n";
// The cut is two columns, taken from fn main; the hidden first line, at column zero, does not
// count. A tab is four columns wide, so cutting two from the tab before tab() leaves two spaces,
// which join the two after it to make four. The blank line of three spaces keeps one, and the one
// holding a tab keeps two spaces.
const std::string fixture_text =
    "# use a::b; \nfn main() {\n    go();\n    tab();\n\t\u00a0\f\u3000\vkept();\n \n  \n}";

TEST(Tool, FileMode) {
  TempDir dir;
  dir.write("examples/a.rs", fixture);
  TempDir elsewhere;

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
  };
  // The runs that name a directory start in "/", where examples/a.rs should not exist, so a tool
  // that ignored the option would fail to find the file.
  const std::vector<Case> cases = {
      {"relative to --manifest-dir", {"--manifest-dir", dir.str(), "examples/a.rs"}, "/"},
      {"--manifest-dir=DIR", {"--manifest-dir=" + dir.str() + "/", "examples/a.rs"}, "/"},
      {"relative to the current directory", {"examples/a.rs"}, dir.str()},
      {"absolute FILE ignores DIR",
       {"--manifest-dir", elsewhere.str(), dir.str() + "/examples/a.rs"},
       "/"},
      {"FILE after --", {"--", "examples/a.rs"}, dir.str()},
  };
  for (const Case& c : cases) {
    // CARGO_MANIFEST_DIR points elsewhere: this mode must not read it.
    const Outcome r = run(c.args, {c.cwd, elsewhere.str(), ""});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, fixture_text) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }

  // The leading dash would make this name an option; after -- it must be taken as FILE.
  dir.write("-dash.rs", "x\n");
  EXPECT_EQ(run({"--", "-dash.rs"}, {dir.str(), std::nullopt, ""}).out, "x");
}

TEST(Tool, FileModeFailures) {
  TempDir dir;
  // The byte 0xFF occurs nowhere in valid UTF-8, so this file opens but cannot be accepted as
  // text.
  dir.write("bad.rs", "ok\n\xff\n");

  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  // An empty FILE joined to the directory names the directory itself, hence the directory error in
  // the third case.
  const std::vector<Case> cases = {
    // Not found in the current directory, though CARGO_MANIFEST_DIR has it.
    {{"bad.rs"}, "error: I/O error (file bad.rs) " + no_such_file()},
    {{"--manifest-dir", dir.str(), "bad.rs"},
     "error: I/O error (file bad.rs) read failed: stream did not contain valid UTF-8"},
    {{"--manifest-dir", dir.str(), ""}, "error: I/O error (file ) " + a_directory()},
#if !defined(_WIN32)  // a command line there is UTF-16: no such name reaches the tool
    // A name that is not UTF-8 is shown lossily.
    {{"missing\xff.rs"},
     "error: I/O error (file missing\uFFFD.rs) could not open: No "
     "such file or directory (os error 2)"},
#endif
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, {"/", dir.str(), ""});
    EXPECT_EQ(r.status, 1) << c.first_line;
    EXPECT_EQ(r.out, "") << c.first_line;
    // The whole of stderr is compared: in this mode an error is one line, with no carets under it.
    EXPECT_EQ(r.err, c.first_line + "\n");
  }
}

// A region, named by --region or by --arg's second literal.
TEST(Tool, Regions) {
  TempDir dir;
  dir.write("examples/r.rs",
            "fn main() {\n    // region: r\n    go();\n    // endregion\n}\n");
  // Lines outside the region are hidden but keep their indentation, while go() loses its four
  // spaces because the cut is measured on the region alone. Without a region, only the marker
  // lines are hidden and go() stays indented under fn main.
  const std::string region =
      "# fn main() {\n#     // region: r\ngo();\n#     // endregion\n# }";
  const Options in_dir{"/", dir.str(), ""};
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // or standard error's first line
  };
  const std::vector<Case> cases = {
      {{"--manifest-dir", dir.str(), "--region", "r", "examples/r.rs"}, 0, region},
      {{"--region=r", "--manifest-dir", dir.str(), "examples/r.rs"}, 0, region},
      {{"--arg", "\"examples/r.rs\", \"r\","}, 0, region},
      {{"--manifest-dir", dir.str(), "examples/r.rs"},
       0,
       "fn main() {\n#     // region: r\n    go();\n#     // endregion\n}"},
      {{"--manifest-dir", dir.str(), "--region", "s", "examples/r.rs"},
       1,
       "error: no region `s` in examples/r.rs; its regions: `r`"},
      {{"--arg", "\"examples/r.rs\", \"s\""},
       1,
       "error: no region `s` in examples/r.rs; its regions: `r`"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, in_dir);
    EXPECT_EQ(r.status, c.status) << c.out << ": " << r.err;
    // Only the first line of an error is compared, since --arg adds carets below it and --region
    // does not.
    EXPECT_EQ(c.status == 0 ? r.out : r.first_err_line(), c.out);
  }
}

TEST(Tool, ArgMode) {
  TempDir dir;
  dir.write("examples/a.rs", fixture);
  // On POSIX this is one file whose name contains a backslash; on Windows it is b.rs in the folder
  // dir. The raw literal below finds it on both.
  dir.write("dir\\b.rs", "b\n");
  const Options in_dir{"/", dir.str(), ""};

  struct Case {
    std::string arg;
    std::string out;
  };
  // Raw literals carry the paths that may hold backslashes, because a plain literal with an escape
  // sequence is refused.
  const std::vector<Case> cases = {
      {"\"examples/a.rs\"", fixture_text},
      {"  \"examples/a.rs\" , ", fixture_text},
      {"r\"dir\\b.rs\"", "b"},
      {"r\"" + dir.str() + "/examples/a.rs\"", fixture_text},
  };
  for (const Case& c : cases) {
    const Outcome r = run({"--arg", c.arg}, in_dir);
    EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.arg;
    EXPECT_EQ(r.err, "") << c.arg;
  }
  EXPECT_EQ(run({"--arg=\"examples/a.rs\""}, in_dir).out, fixture_text);
  // An absolute path needs no CARGO_MANIFEST_DIR.
  EXPECT_EQ(run({"--arg", "r\"" + dir.str() + "/examples/a.rs\""}).out, fixture_text);
}

TEST(Tool, ArgModeFailuresShowCarets) {
  TempDir dir;
  struct Case {
    std::string arg;
    std::optional<std::string> manifest_dir;
    std::string err;
  };
  // Columns count characters from 1, while carets follow the displayed width. In the tab case the
  // backslash is the third character of its line, after the tab and the quote, but its caret
  // stands below the sixth displayed column, after four for the tab and one for the quote. An
  // empty argument still gets one caret.
  const std::vector<Case> cases = {
      {"foo", dir.str(),
       "error: expected literal, found \"foo\"\n"
       " --> --arg:1:1\n"
       "  |\n"
       "1 | foo\n"
       "  | ^^^\n"},
      {"(\"a.rs\")", dir.str(),
       "error: expected literal, found \"(\"a.rs\")\"\n"
       " --> --arg:1:1\n"
       "  |\n"
       "1 | (\"a.rs\")\n"
       "  | ^^^^^^^^\n"},
      {"  \"missing.rs\" ,", dir.str(),
       "error: I/O error (file missing.rs) " + no_such_file() +
           "\n"
           " --> --arg:1:3\n"
           "  |\n"
           "1 |   \"missing.rs\" ,\n"
           "  |   ^^^^^^^^^^^^\n"},
      {"\"a.rs\" \"b", dir.str(),
       "error: unterminated string\n"
       " --> --arg:1:8\n"
       "  |\n"
       "1 | \"a.rs\" \"b\n"
       "  |        ^\n"},
      // The line and column of a later line; a tab is four columns wide.
      {"\"\u00e9\",\n\t\"\\q\"", dir.str(),
       "error: unknown character escape: `q`\n"
       " --> --arg:2:3\n"
       "  |\n"
       "2 |     \"\\q\"\n"
       "  |      ^^\n"},
      {"b\"a.rs\"", dir.str(),
       "error: not a string literal\n"
       " --> --arg:1:1\n"
       "  |\n"
       "1 | b\"a.rs\"\n"
       "  | ^^^^^^^\n"},
      // Call-site errors are shown under the whole argument.
      {"\"a.rs\" ,", std::nullopt,
       "error: the CARGO_MANIFEST_DIR environment variable is not set\n"
       " --> --arg:1:1\n"
       "  |\n"
       "1 | \"a.rs\" ,\n"
       "  | ^^^^^^^^\n"},
      {"", dir.str(),
       "error: expected filename, found empty parameter list\n"
       " --> --arg:1:1\n"
       "  |\n"
       "1 |\n"
       "  | ^\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run({"--arg", c.arg}, {"/", c.manifest_dir, ""});
    EXPECT_EQ(r.status, 1) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
    EXPECT_EQ(r.err, c.err) << c.arg;
  }
}

TEST(Tool, UsageErrors) {
  // Neither a.rs nor b.rs is created, yet status 2 is expected, not the 1 of a file that cannot be
  // read: the command line must be refused first. Repeated options and mixed modes count as
  // misuse.
  const std::vector<std::vector<std::string> > cases = {
      {},
      {"a.rs", "b.rs"},
      {"--arg", "\"a.rs\"", "a.rs"},
      {"--arg", "\"a.rs\"", "--manifest-dir", "/"},
      {"--manifest-dir", "/", "--arg=\"a.rs\""},
      {"--arg", "\"a.rs\"", "--arg", "\"b.rs\""},
      {"--arg"},
      {"--manifest-dir"},
      {"--frobnicate", "a.rs"},
      {"--region", "r", "--arg", "\"a.rs\""},
      {"--region", "r", "--region", "s", "a.rs"},
      {"--region"},
      {"-x"},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    // front() on an empty vector is undefined, and the first case has no arguments.
    const std::string shown = args.empty() ? "(none)" : args.front();
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(r.first_err_line().rfind("error: ", 0), 0u) << shown << ": " << r.err;
    EXPECT_NE(r.err.find("Usage: include-doctest"), std::string::npos) << shown;
  }
}

TEST(Tool, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const Outcome r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out.rfind("Usage: include-doctest [--manifest-dir DIR] [--region NAME] FILE\n",
                    0),
        0u);
    EXPECT_NE(r.out.find("--arg TOKENS"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* flag : {"--version", "-V"}) {
    const Outcome r = run({flag});
    EXPECT_EQ(r.status, 0);
    // The version macro must expand to a string literal for the three pieces to join into one.
    EXPECT_EQ(r.out, "include-doctest " INCLUDE_DOCTEST_VERSION "\n");
  }
}

TEST(Tool, FailedWriteIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  dir.write("a.rs", "x\n");
  // Opening /dev/full succeeds and every write to it fails, so the tool must notice the failed
  // output and not exit with 0.
  const Outcome r =
      run({"--manifest-dir", dir.str(), "a.rs"}, {"/", std::nullopt, "/dev/full"});
  EXPECT_EQ(r.status, 1);
#if defined(_WIN32)
  // Wine reaches Linux's /dev/full, whose failure Windows calls a full disk.
  const std::string full = include_doctest::test_support::os_error(ERROR_DISK_FULL);
#else
  const std::string full = "No space left on device (os error 28)";
#endif
  EXPECT_EQ(r.err, "error: could not write to standard output: " + full + "\n");
}

#if !defined(_WIN32)
TEST(Tool, ClosedPipeIsAFailureNotASignal) {
  TempDir dir;
  dir.write("a.rs", "x\n");
  Options o;
  o.stdout_reader_gone = true;
  const Outcome r = run({"--manifest-dir", dir.str(), "a.rs"}, o);
  // A tool killed by SIGPIPE would give 141 and an empty stderr. Status 1 with the message shows
  // that it saw the failed write and reported it itself.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "error: could not write to standard output: Broken pipe (os error 32)\n");
}
#endif

}  // namespace
