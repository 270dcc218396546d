// The platform layer's contract, one table on POSIX and Windows alike: what
// opening and reading give for each kind of path, error texts as the
// system's own formatting gives them, and the path rules. On POSIX, special
// files are refused at once and leave no descriptor open.

#include "platform/platform.hpp"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>  // std::sscanf
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace include_doctest {
namespace {

namespace fs = std::filesystem;
namespace platform = detail::platform;
using test_support::TempDir;
using test_support::utf8_path;

#if defined(_WIN32)
constexpr platform::ErrorCode missing_file = ERROR_FILE_NOT_FOUND;
constexpr platform::ErrorCode missing_folder = ERROR_PATH_NOT_FOUND;
constexpr platform::ErrorCode unknown_code = 0x7fffff00;
// Rust's strings are UTF-8, so such a name names no file on Windows.
constexpr platform::ErrorCode not_utf8_name = ERROR_NO_UNICODE_TRANSLATION;
#else
constexpr platform::ErrorCode missing_file = ENOENT;
constexpr platform::ErrorCode missing_folder = ENOENT;
constexpr platform::ErrorCode unknown_code = 123456;
constexpr platform::ErrorCode not_utf8_name = ENOENT;  // any bytes make a name
#endif

// The text the system's own formatting function gives for `code`.
std::string system_text(platform::ErrorCode code) {
#if defined(_WIN32)
  wchar_t* wide = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0,
                       reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  if (n == 0) return "(no system text)";
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0,
                                        nullptr, nullptr);
  std::string text(static_cast<std::size_t>(len), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), text.data(), len, nullptr,
                        nullptr);
  ::LocalFree(wide);
  while (!text.empty() && std::strchr(" \t\r\n", text.back()) != nullptr) text.pop_back();
  return text;
#elif defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU variant, which writes into the buffer where strerror would
  // allocate a text for an unknown number and keep it.
  char buf[256];
  return ::strerror_r(code, buf, sizeof buf);
#else
  char buf[256] = {};
  (void)::strerror_r(code, buf, sizeof buf);
  return buf;
#endif
}

std::string describe(platform::ErrorCode code) {
  char buf[512];
  const std::size_t n = platform::describe_error(code, buf, sizeof buf);
  EXPECT_EQ(n, std::strlen(buf));
  return std::string(buf, n) + " (" + std::to_string(code) + ")";
}

std::string expected_error(std::string_view what, platform::ErrorCode code) {
  return std::string(what) + ": " + system_text(code) + " (" + std::to_string(code) + ")";
}

// Whether anything of this process still holds `path` open. On Windows an
// exclusive open fails while another handle is open; on POSIX the process's
// descriptors are counted around the call instead.
bool held_open(const std::string& path) {
#if defined(_WIN32)
  std::wstring wide;
  try {
    wide = utf8_path(path).wstring();
  } catch (const std::exception&) {
    return false;  // not UTF-8: names no file
  }
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(h);
  return false;
#else
  (void)path;
  return false;
#endif
}

std::size_t open_descriptors() {
#if defined(_WIN32)
  return 0;
#else
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
#endif
}

struct Probe {
  std::string outcome;  // "not regular", "could not open: ...", "read failed: ...", or
                        // "read: " and the bytes
  std::uint64_t size_hint = 0;
};

// Opens, reads to the end in small pieces and closes, as the engine does.
// `alone`: nothing else holds the file, so that a handle left open shows.
Probe probe(const std::string& path, bool alone = true) {
  const std::size_t before = open_descriptors();
  Probe p;
  const platform::Opened opened = platform::open_for_reading(path.data(), path.size());
  p.size_hint = opened.size_hint;
  switch (opened.status) {
    case platform::OpenStatus::not_regular:
      EXPECT_EQ(opened.file, platform::no_file) << path;
      p.outcome = "not regular";
      break;
    case platform::OpenStatus::os_error:
      EXPECT_EQ(opened.file, platform::no_file) << path;
      p.outcome = "could not open: " + describe(opened.error);
      break;
    case platform::OpenStatus::ok: {
      std::string bytes;
      char chunk[4096];
      platform::ErrorCode error = 0;
      std::ptrdiff_t n = 0;
      while ((n = platform::read(opened.file, chunk, sizeof chunk, &error)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(n));
      platform::close(opened.file);
      p.outcome = n < 0 ? "read failed: " + describe(error) : "read: " + bytes;
      break;
    }
  }
  EXPECT_EQ(open_descriptors(), before) << "a descriptor was left open by " << path;
  if (alone) {
    EXPECT_FALSE(held_open(path)) << "a handle was left open by " << path;
  }
  return p;
}

std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('!' + (i * 7) % 91);
  return s;
}

TEST(Platform, OpenAndReadEachKindOfPath) {
  TempDir dir;
  const std::string text = "fn main() {}\r\n\xc3\xa9\n";
  const std::string large = patterned(3 * 1024 * 1024 + 7);  // many reads, a short last
  const std::string deep = std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
                           std::string(100, 'f') + "/f.rs";
  struct Case {
    const char* name;
    std::string path;
    std::string expected;
    std::uint64_t size_hint;
  };
  const std::vector<Case> cases = {
    {"a file", dir.write("f.rs", text), "read: " + text, text.size()},
    {"an empty file", dir.write("empty.rs", ""), "read: ", 0},
    {"a file larger than many reads", dir.write("large.rs", large), "read: " + large,
     large.size()},
    {"a non-ASCII name",
     dir.write("\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.rs", text),
     "read: " + text, text.size()},
    {"a path longer than 260 characters", dir.write(deep, text), "read: " + text,
     text.size()},
    {"a missing file", dir.path("missing.rs"),
     expected_error("could not open", missing_file), 0},
    {"a missing folder", dir.path("missing/f.rs"),
     expected_error("could not open", missing_folder), 0},
    {"a name that is not UTF-8", dir.str() + "/\xff.rs",
     expected_error("could not open", not_utf8_name), 0},
#if defined(_WIN32)
    // As std::fs on Windows: a directory is refused when it is opened.
    {"a directory", dir.str(), expected_error("could not open", ERROR_ACCESS_DENIED), 0},
    {"the null device", "NUL", "not regular", 0},
    {"the null device, device namespace", "\\\\.\\NUL", "not regular", 0},
#else
    {"a directory", dir.str(), expected_error("read failed", EISDIR), 0},
    {"the null device", "/dev/null", "not regular", 0},
    {"a name longer than the system allows", dir.path(std::string(300, 'n')),
     expected_error("could not open", ENAMETOOLONG), 0},
#endif
  };
  for (const auto& c : cases) {
    const Probe p = probe(c.path);
    // Whole contents would drown the report; their size says enough.
    EXPECT_TRUE(p.outcome == c.expected)
        << c.name << ": got " << p.outcome.size() << " bytes starting "
        << p.outcome.substr(0, 120);
    if (c.size_hint != 0) {
      EXPECT_EQ(p.size_hint, c.size_hint) << c.name;
    }
  }
}

TEST(Platform, FileTheProcessMayNotOpen) {
  TempDir dir;
  const std::string path = dir.write("secret.rs", "secret\n");
#if defined(_WIN32)
  // Held without sharing, as a program that locks its file does.
  const HANDLE holder = ::CreateFileW(utf8_path(path).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const platform::Opened opened = platform::open_for_reading(path.data(), path.size());
  ::CloseHandle(holder);
  EXPECT_EQ(opened.status, platform::OpenStatus::os_error);
  EXPECT_EQ(opened.error, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(describe(opened.error), system_text(ERROR_SHARING_VIOLATION) + " (32)");
#else
  ::chmod(dir.str().c_str(), 0755);
  ::chmod(path.c_str(), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Root may open anything; a child that becomes nobody may not.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    const platform::Opened opened = platform::open_for_reading(path.data(), path.size());
    const int error = opened.status == platform::OpenStatus::os_error ? opened.error : 0;
    (void)!::write(fds[1], &error, sizeof error);
    ::_exit(0);
  }
  ::close(fds[1]);
  int error = -1;
  const bool got = ::read(fds[0], &error, sizeof error) == sizeof error;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got) GTEST_SKIP() << "running as root and cannot drop privileges to nobody";
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(describe(error), system_text(EACCES) + " (13)");
#endif
}

TEST(Platform, FileHeldOpenForWritingByAnotherProgramStillReads) {
  TempDir dir;
  const std::string path = dir.write("f.rs", "old\n");
#if defined(_WIN32)
  // An editor: writing, sharing only reads.
  const HANDLE editor =
      ::CreateFileW(utf8_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(editor, INVALID_HANDLE_VALUE);
  const Probe p = probe(path, false);
  ::CloseHandle(editor);
#else
  const int editor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(editor, 0);
  const Probe p = probe(path, false);
  ::close(editor);
#endif
  EXPECT_EQ(p.outcome, "read: old\n");
}

TEST(Platform, ErrorTextsAreTheSystemsCutToFit) {
  for (const platform::ErrorCode code : {missing_file, missing_folder, 5, 13}) {
    char buf[512];
    const std::size_t n = platform::describe_error(code, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), system_text(code)) << code;
  }
  const std::string full = system_text(missing_file);
  ASSERT_GT(full.size(), 6u);
  char small[6];
  EXPECT_EQ(platform::describe_error(missing_file, small, sizeof small), 5u);
  EXPECT_EQ(std::string(small), full.substr(0, 5));
  char one[1] = {'x'};
  EXPECT_EQ(platform::describe_error(missing_file, one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  char none[1] = {'x'};
  EXPECT_EQ(platform::describe_error(missing_file, none, 0), 0u);
  EXPECT_EQ(none[0], 'x');

  // A number the system has no text for still gets one, with the number in it.
  char buf[512];
  const std::string unknown(buf, platform::describe_error(unknown_code, buf, sizeof buf));
#if defined(_WIN32)
  EXPECT_TRUE(
      unknown.starts_with("OS Error 2147483392 (FormatMessageW() returned error "))
      << unknown;
#else
  EXPECT_EQ(unknown, system_text(unknown_code));
#endif
}

TEST(Platform, PathRules) {
  struct Absolute {
    const char* path;
    bool absolute;
  };
  struct Join {
    const char* base;
    char separator;
  };
#if defined(_WIN32)
  const std::vector<Absolute> absolute = {
      {"C:\\x", true},
      {"c:/x", true},
      {"\\\\server\\share\\x", true},
      {"//server/s/x", true},
      {"/x", true},
      {"\\x", true},
      {"\\\\?\\C:\\x", true},
      {"x", false},
      {"x\\y", false},
      {"C:x", false},
      {"C:", false},
      {"1:\\x", false},
      {"", false},
  };
  const std::vector<Join> join = {
      {"C:\\pkg", '\\'}, {"C:\\pkg\\", 0},  {"C:/pkg", '/'},
      {"C:/pkg/", 0},    {"C:\\a/b", '\\'}, {"C:\\a\\b/", 0},
      {"/pkg", '/'},     {"pkg", '\\'},     {"\\\\srv\\share", '\\'},
  };
#else
  const std::vector<Absolute> absolute = {
      {"/x", true},   {"/", true},      {"x", false},
      {"./x", false}, {"C:\\x", false}, {"\\\\server\\share\\x", false},
      {"", false},
  };
  const std::vector<Join> join = {
      {"/pkg", '/'},
      {"/pkg/", 0},
      {"C:\\pkg", '/'},
      {"pkg\\", '/'},
  };
#endif
  for (const auto& c : absolute)
    EXPECT_EQ(platform::is_absolute(c.path, std::strlen(c.path)), c.absolute) << c.path;
  for (const auto& c : join)
    EXPECT_EQ(platform::join_separator(c.base, std::strlen(c.base)), c.separator)
        << c.base;
}

#if defined(_WIN32)

TEST(Platform, SpecialFilesAreRefusedAtOnce) {
  const std::string pipe =
      "\\\\.\\pipe\\include-doctest-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server =
      ::CreateNamedPipeW(utf8_path(pipe).c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(probe(pipe, false).outcome, "not regular");
  ::CloseHandle(server);
  EXPECT_EQ(probe("NUL").outcome, "not regular");
}

#else

// A hang in the open fails the test instead of stalling the run.
class Deadline {
 public:
  Deadline() { ::alarm(10); }
  ~Deadline() { ::alarm(0); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

TEST(Platform, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  const std::string lonely = dir.path("lonely.fifo");
  const std::string busy = dir.path("busy.fifo");
  const std::string socket_path = dir.path("s.sock");
  ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(busy.c_str(), 0600), 0);
  // The far end of busy.fifo: a writer with data waiting.
  const int busy_reader = ::open(busy.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(busy_reader, 0);
  const int busy_writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(busy_writer, 0);
  ASSERT_EQ(::write(busy_writer, "x\n", 2), 2);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);

  std::vector<std::string> targets = {lonely, busy, socket_path, "/dev/null",
                                      "/dev/zero"};
  if (::access("/dev/ptmx", R_OK) == 0) targets.push_back("/dev/ptmx");
  const std::size_t direct = targets.size();
  for (std::size_t i = 0; i < direct; ++i) {
    const std::string link = dir.path("link" + std::to_string(i));
    ASSERT_EQ(::symlink(targets[i].c_str(), link.c_str()), 0);
    targets.push_back(link);
  }
  {
    Deadline deadline;
    for (const auto& target : targets)
      EXPECT_EQ(probe(target).outcome, "not regular") << target;
  }
  // Nothing was taken from the FIFO.
  char got[3] = {};
  EXPECT_EQ(::read(busy_reader, got, sizeof got), 2);
  ::close(busy_reader);
  ::close(busy_writer);
  ::close(listener);
}

TEST(Platform, KernelFilesThatReportSizeZeroStillRead) {
  Deadline deadline;
  const Probe status = probe("/proc/self/status");
  EXPECT_EQ(status.size_hint, 0u);
  EXPECT_TRUE(status.outcome.starts_with("read: Name:")) << status.outcome;
  if (::access("/sys/devices/system/cpu/online", R_OK) == 0) {
    const Probe online = probe("/sys/devices/system/cpu/online");
    EXPECT_TRUE(online.outcome.starts_with("read: 0")) << online.outcome;
  }
}

#if defined(__linux__)
// The ranges of [begin, end) that the system marks for huge pages, from the
// mapping's flags in /proc/self/smaps.
std::vector<std::pair<std::uintptr_t, std::uintptr_t> > huge_page_ranges(
    std::uintptr_t begin, std::uintptr_t end) {
  std::vector<std::pair<std::uintptr_t, std::uintptr_t> > found;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t from = 0;
  std::uintptr_t to = 0;
  while (std::getline(smaps, line)) {
    unsigned long long a = 0;
    unsigned long long b = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2) {
      from = static_cast<std::uintptr_t>(a);
      to = static_cast<std::uintptr_t>(b);
    } else if (line.starts_with("VmFlags:") &&
               (line + " ").find(" hg ") != std::string::npos && from < end &&
               to > begin) {
      found.emplace_back(from, to);
    }
  }
  return found;
}

// The advice covers only the large pages wholly inside the range it is
// given, and leaves the bytes as they were.
TEST(Platform, LargePageAdviceStaysInsideTheRange) {
  if (::access("/sys/kernel/mm/transparent_hugepage", F_OK) != 0)
    GTEST_SKIP() << "this kernel has no transparent huge pages";
  constexpr std::uintptr_t mib = std::uintptr_t{1} << 20;
  void* const raw = ::mmap(nullptr, 12 * mib, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(raw, MAP_FAILED);
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t base = (start + 2 * mib - 1) & ~(2 * mib - 1);
  char* const p = reinterpret_cast<char*>(base);
  std::memset(p, 'x', 8 * mib);

  // Too small, or no whole large page inside: nothing.
  platform::advise_large_pages(p, 0);
  platform::advise_large_pages(p + 1, 2 * mib);
  platform::advise_large_pages(p + 6 * mib + 1, 2 * mib - 1);
  EXPECT_TRUE(huge_page_ranges(start, start + 12 * mib).empty());
  // Unaligned at both ends: the one whole large page inside, no more.
  platform::advise_large_pages(p + 1, 6 * mib - 2);
  using Range = std::pair<std::uintptr_t, std::uintptr_t>;
  EXPECT_EQ(huge_page_ranges(start, start + 12 * mib),
            (std::vector<Range>{{base + 2 * mib, base + 4 * mib}}));
  EXPECT_EQ(std::string(p, 8 * mib), std::string(8 * mib, 'x'));
  ::munmap(raw, 12 * mib);
}
#endif

#endif  // !defined(_WIN32)

}  // namespace
}  // namespace include_doctest
