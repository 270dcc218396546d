// Faults through the real I/O path: special files, signals, permissions,
// files that change under the reader, and contents that sit on the edges of
// the reader's buffer. Every expansion must give the exact text or the exact
// message, and leave no descriptor open.

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fuse.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include_doctest/lib.hpp"
#include "platform/platform.hpp"
#include "reader.hpp"
#include "temp_dir.hpp"

namespace include_doctest {
namespace {

namespace fs = std::filesystem;

constexpr Span at{11};
constexpr std::size_t buffer = detail::read_chunk;
const std::string not_utf8 =
    "I/O error (file f.rs) read failed: stream did not contain valid UTF-8";

using test_support::TempDir;

// Windows has no such count; the platform tests check its handles instead.
std::size_t open_descriptors() {
  std::size_t n = 0;
#if !defined(_WIN32)
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
#endif
  return n;
}

// The text, or "error: " and the message, so that tables can hold both.
std::string outcome(const Result<std::string>& r) {
  if (r) return *r;
  EXPECT_EQ(r.error().span(), at);
  return "error: " + std::string(r.error().message());
}

// One expansion, checked for a descriptor left open.
std::string expand(const std::string& path, std::string_view shown) {
  const std::size_t before = open_descriptors();
  std::string out = outcome(expand_file(path, shown, at));
  EXPECT_EQ(open_descriptors(), before) << "a descriptor was left open by " << path;
  return out;
}

std::string expand_bytes(const std::string& bytes) {
  TempDir dir;
  return expand(dir.write("f.rs", bytes), "f.rs");
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

#if defined(_WIN32)
// The engine's words for an OS error; the platform tests check the text
// against the system's own.
std::string os_error(DWORD code) {
  char buf[256];
  const std::size_t n =
      detail::platform::describe_error(static_cast<int>(code), buf, sizeof buf);
  return std::string(buf, n) + " (os error " + std::to_string(code) + ")";
}
#endif

TEST(Fault, ContentsOnTheEdgesOfTheReader) {
  struct Case {
    const char* name;
    std::string file;
    std::string expected;
  };
  const std::string a = repeat('a', buffer - 1);  // the next byte ends the buffer
  const std::vector<Case> cases = {
      {"0-byte file", "", ""},
      {"only carriage returns", "\r\r\r", "\r\r\r"},
      {"only carriage returns, line feed last", "\r\r\r\n", "\r\r"},
      {"carriage return lines", "\r\n\r\n\r", "\n\n\r"},
      {"only markers", "//\n//{\n//}\n//}", "# \n# \n# \n//}"},
      {"only an unclosed block", "//{\n//\n//{", "# \n# //\n# //{"},
      {"hidden line longer than the buffer", repeat('x', 3 * buffer) + " //\n",
       "# " + repeat('x', 3 * buffer) + " "},
      {"visible lines longer than the buffer",
       "    " + repeat('y', 2 * buffer) + "\n        z",
       repeat('y', 2 * buffer) + "\n    z"},
      {"CRLF split across the boundary", a + "\r\nb", a + "\nb"},
      {"lone CR at the boundary", a + "\rb", a + "\rb"},
      {"final CR at the boundary", a + "\r", a + "\r"},
      {"line feed first in the next buffer", repeat('a', buffer) + "\nb",
       repeat('a', buffer) + "\nb"},
      {"two-byte character split by the boundary", a + "\u00e9", a + "\u00e9"},
      {"four-byte character split 1+3", a + "\U0001D11E", a + "\U0001D11E"},
      {"four-byte character split 3+1", repeat('a', buffer - 3) + "\U0001D11E",
       repeat('a', buffer - 3) + "\U0001D11E"},
      {"invalid byte last in the buffer", a + "\xff" + "b\n", "error: " + not_utf8},
      {"invalid byte first in the next buffer", repeat('a', buffer) + "\xff",
       "error: " + not_utf8},
      {"sequence cut by the boundary and a bad continuation", a + "\xc3(",
       "error: " + not_utf8},
      {"surrogate split by the boundary", repeat('a', buffer - 2) + "\xed\xa0\x80",
       "error: " + not_utf8},
      {"truncated sequence before a line feed on the boundary",
       repeat('a', buffer - 2) + "\xe2\x82\nok", "error: " + not_utf8},
      {"bad line after buffers of good ones",
       [] {
         std::string s;
         while (s.size() < 3 * buffer) s += "ok //\n";
         return s + "\xc0\xaf\n";
       }(),
       "error: " + not_utf8},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_bytes(c.file), c.expected) << c.name;
}

TEST(Fault, PathsThatNameNoReadableFile) {
  TempDir dir;
  const std::string a = dir.write("a", "must not be read\n");
#if defined(_WIN32)
  // Refused at the open, as by std::fs on Windows.
  EXPECT_EQ(expand(dir.str(), "examples"),
            "error: I/O error (file examples) could not open: " +
                os_error(ERROR_ACCESS_DENIED));
#else
  EXPECT_EQ(expand(dir.str(), "examples"),
            "error: I/O error (file examples) read failed: Is a directory (os error 21)");
#endif
  // The C string would end at the NUL and open the file "a".
  const std::string nul_path = a + std::string("\0b", 2);
  EXPECT_EQ(
      expand(nul_path, std::string("a\0b", 3)),
      std::string("error: I/O error (file a\0b) could not open: file name contained "
                  "an unexpected NUL byte",
                  86));
#if defined(_WIN32)
  EXPECT_EQ(expand(dir.path("missing/f.rs"), "missing/f.rs"),
            "error: I/O error (file missing/f.rs) could not open: " +
                os_error(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(
      expand(a + "/f.rs", "a/f.rs"),
      "error: I/O error (file a/f.rs) could not open: " + os_error(ERROR_PATH_NOT_FOUND));
#else
  EXPECT_EQ(expand(dir.path("missing/f.rs"), "missing/f.rs"),
            "error: I/O error (file missing/f.rs) could not open: No such file or "
            "directory (os error 2)");
  EXPECT_EQ(
      expand(a + "/f.rs", "a/f.rs"),
      "error: I/O error (file a/f.rs) could not open: Not a directory (os error 20)");
#endif
}

TEST(Fault, FileRemovedBetweenTwoExpansions) {
  TempDir dir;
  const std::string path = dir.write("f.rs", "fn main() {}\n");
  EXPECT_EQ(expand(path, "f.rs"), "fn main() {}");
  ASSERT_TRUE(fs::remove(test_support::utf8_path(path)));
#if defined(_WIN32)
  EXPECT_EQ(expand(path, "f.rs"), "error: I/O error (file f.rs) could not open: " +
                                      os_error(ERROR_FILE_NOT_FOUND));
#else
  EXPECT_EQ(expand(path, "f.rs"),
            "error: I/O error (file f.rs) could not open: No such file or directory "
            "(os error 2)");
#endif
  (void)dir.write("f.rs", "again //\n");  // nothing is remembered of the first one
  EXPECT_EQ(expand(path, "f.rs"), "# again ");
}

#if defined(_WIN32)

// What only POSIX systems have: FIFOs and /dev, privileges to drop, an
// address-space limit, FUSE. Windows' pipes and devices are refused here.
TEST(Fault, SpecialFilesAreRefusedAtOnce) {
  const std::string pipe =
      "\\\\.\\pipe\\include-doctest-fault-" + std::to_string(::GetCurrentProcessId());
  const HANDLE server =
      ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                         1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(outcome(expand_file(pipe, "pipe", at)),
            "error: I/O error (file pipe) could not open: not a regular file");
  ::CloseHandle(server);
  EXPECT_EQ(outcome(expand_file("NUL", "NUL", at)),
            "error: I/O error (file NUL) could not open: not a regular file");
}

TEST(Fault, FileTheProcessMayNotRead) {
  GTEST_SKIP() << "needs POSIX file modes and a user to drop privileges to; "
                  "platform_test covers a file Windows refuses to share";
}

TEST(Fault, OutOfMemoryIsReportedAsTheFilesSize) {
  GTEST_SKIP() << "needs fork and an address-space limit (setrlimit)";
}

TEST(Fault, ReadThatFailsPartWay) {
  GTEST_SKIP() << "needs a FUSE file system to make a read fail part-way";
}

TEST(Fault, FileRewrittenBetweenTheTwoReadings) {
  GTEST_SKIP() << "needs a FUSE file system to change the file between the readings";
}

#else

void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = ::write(fd, s.data(), s.size());
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Only a file that ends can be read: anything else is refused at the open,
// at once, instead of blocking the compiler on a FIFO without a writer or
// reading /dev/zero until memory runs out.
TEST(Fault, SpecialFilesAreRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.path("pipe.rs");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string refused = " could not open: not a regular file";
  struct Case {
    std::string path;
    std::string shown;
  };
  std::vector<Case> cases = {
      {fifo, "pipe.rs"}, {"/dev/null", "/dev/null"}, {"/dev/zero", "/dev/zero"}};
  for (std::size_t i = 0, n = cases.size(); i < n; ++i) {
    const std::string link = dir.path("link" + std::to_string(i));
    ASSERT_EQ(::symlink(cases[i].path.c_str(), link.c_str()), 0);
    cases.push_back({link, "link" + std::to_string(i)});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.path, c.shown),
              "error: I/O error (file " + c.shown + ")" + refused)
        << c.path;
  }
  // Its positive twin: a file under /proc reports size 0 yet reads whole.
  std::ifstream version_file("/proc/version", std::ios::binary);
  std::string version((std::istreambuf_iterator<char>(version_file)),
                      std::istreambuf_iterator<char>());
  if (!version.empty()) {
    if (version.ends_with('\n')) version.pop_back();
    EXPECT_EQ(expand("/proc/version", "version"), version);
  }
  // A FIFO with a writer holding it open, who would never close it.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  write_all(writer, "fn main() {}\n");
  EXPECT_EQ(expand(fifo, "pipe.rs"), "error: I/O error (file pipe.rs)" + refused);
  ::close(writer);
}

// Runs `body` in a child process and returns what it wrote to the pipe.
template <class Body>
std::string in_child(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = body();
    write_all(fds[1], out);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char chunk[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
    out.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(Fault, FileTheProcessMayNotRead) {
  TempDir dir;
  ::chmod(dir.str().c_str(), 0755);
  const std::string readable = dir.write("readable.rs", "ok\n");
  const std::string secret = dir.write("secret.rs", "secret\n");
  ::chmod(readable.c_str(), 0644);
  ::chmod(secret.c_str(), 0);
  const std::string denied =
      "error: I/O error (file secret.rs) could not open: Permission denied (os error 13)";

  if (::geteuid() != 0) {
    EXPECT_EQ(expand(readable, "readable.rs"), "ok");
    EXPECT_EQ(expand(secret, "secret.rs"), denied);
    return;
  }
  // Root reads everything; a child that becomes nobody does not.
  const std::string got = in_child([&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("skip");
    return outcome(expand_file(readable, "readable.rs", at)) + "|" +
           outcome(expand_file(secret, "secret.rs", at));
  });
  if (got == "skip")
    GTEST_SKIP() << "running as root and cannot drop privileges to nobody";
  EXPECT_EQ(got, "ok|" + denied);
}

#if defined(__SANITIZE_ADDRESS__)
#define INCLUDE_DOCTEST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INCLUDE_DOCTEST_TEST_ASAN 1
#endif
#endif

// Under an address-space limit, a file larger than the memory left is the
// file's fault, said in the words Rust uses, not an internal error: once
// when a line of the file does not fit, once when the text made of it does
// not.
TEST(Fault, OutOfMemoryIsReportedAsTheFilesSize) {
#if defined(INCLUDE_DOCTEST_TEST_ASAN)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit";
#else
  if (const char* preload = std::getenv("LD_PRELOAD");
      preload != nullptr &&
      std::string_view(preload).find("vgpreload") != std::string_view::npos)
    GTEST_SKIP() << "valgrind needs the address space an RLIMIT_AS takes away";
  constexpr std::size_t mib = std::size_t{1} << 20;
  TempDir dir;
  const std::string huge = dir.path("huge.rs");
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 512 * mib), 0);  // sparse: reads as NUL bytes
    ::close(fd);
  }
  std::string lines;
  while (lines.size() < 96 * mib) lines += "let x = 1;\n";
  const std::string big = dir.write("big.rs", lines);
  const std::string small = dir.write("small.rs", "fine //\n");
  const std::string got = in_child([&] {
    std::size_t pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%zu", &pages) != 1)
      return std::string("statm");
    std::fclose(statm);
    const auto used =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{used + 64 * mib, used + 64 * mib};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit");
    return outcome(expand_file(huge, "huge.rs", at)) + "|" +
           outcome(expand_file(big, "big.rs", at)) + "|" +
           outcome(expand_file(small, "small.rs", at));
  });
  EXPECT_EQ(got,
            "error: I/O error (file huge.rs) read failed: out of memory|"
            "error: I/O error (file big.rs) read failed: out of memory|# fine ");
#endif
}

// A file system of one file, f.rs, served over FUSE by a child process:
// reads below `fail_at` get the bytes of `contents`, reads at or past it
// fail with EIO. It is the one way to make a read by path fail part-way
// without a test seam in the reader. The server is a process, not a
// thread, because valgrind holds its lock across a close() that waits for
// the server; and if it dies, requests fail instead of hanging.
class FailingFile {
 public:
  // `later`, when given, is what every open after the first reads: a file
  // rewritten between two readings.
  FailingFile(std::string contents, std::size_t fail_at,
              std::optional<std::string> later = std::nullopt)
      : contents_(std::move(contents)), later_(std::move(later)), fail_at_(fail_at) {
    fd_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd_ < 0) return;
    mountpoint_ = dir_.path("mnt");
    fs::create_directory(mountpoint_);
    const std::string options = "fd=" + std::to_string(fd_) +
                                ",rootmode=40000,user_id=" + std::to_string(::geteuid()) +
                                ",group_id=" + std::to_string(::getegid());
    if (::mount("idt-fault", mountpoint_.c_str(), "fuse",
                MS_NOSUID | MS_NODEV | MS_RDONLY, options.c_str()) == 0) {
      server_ = ::fork();
      if (server_ == 0) {
        serve();
        ::_exit(0);
      }
      if (server_ < 0) ::umount2(mountpoint_.c_str(), MNT_DETACH);
    }
    ::close(fd_);  // the child's copy is the connection now
    fd_ = -1;
  }
  ~FailingFile() {
    if (server_ <= 0) return;
    ::umount2(mountpoint_.c_str(), MNT_DETACH);
    ::kill(server_, SIGKILL);
    int status = 0;
    ::waitpid(server_, &status, 0);
  }
  FailingFile(const FailingFile&) = delete;
  FailingFile& operator=(const FailingFile&) = delete;

  [[nodiscard]] bool mounted() const { return server_ > 0; }
  [[nodiscard]] std::string path() const { return mountpoint_ + "/f.rs"; }

 private:
  static constexpr std::uint64_t root_node = 1;  // FUSE_ROOT_ID
  static constexpr std::uint64_t file_node = 2;

  [[nodiscard]] fuse_attr attr_of(std::uint64_t node) const {
    fuse_attr attr = {};
    attr.ino = node;
    attr.nlink = 1;
    if (node == root_node) {
      attr.mode = S_IFDIR | 0755;
    } else {
      attr.mode = S_IFREG | 0444;
      attr.size = current().size();
    }
    return attr;
  }

  void reply(std::uint64_t unique, int error, const void* data = nullptr,
             std::size_t size = 0) {
    fuse_out_header out = {};
    out.len = static_cast<std::uint32_t>(sizeof out + size);
    out.error = -error;
    out.unique = unique;
    std::string message(reinterpret_cast<const char*>(&out), sizeof out);
    if (size != 0) message.append(static_cast<const char*>(data), size);
    (void)::write(fd_, message.data(), message.size());
  }

  template <class T>
  void reply_with(std::uint64_t unique, const T& value) {
    reply(unique, 0, &value, sizeof value);
  }

  void serve() {
    std::vector<char> request(1 << 20);
    for (;;) {
      const ssize_t n = ::read(fd_, request.data(), request.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOENT)) continue;
      if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;  // unmounted
      fuse_in_header in = {};
      std::memcpy(&in, request.data(), sizeof in);
      const char* arg = request.data() + sizeof in;
      switch (in.opcode) {
        case FUSE_INIT: {
          fuse_init_in init = {};
          std::memcpy(&init, arg,
                      std::min(sizeof init, static_cast<std::size_t>(n) - sizeof in));
          fuse_init_out out = {};
          out.major = FUSE_KERNEL_VERSION;
          out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
          out.max_write = 4096;
          out.time_gran = 1;
          out.max_background = 1;
          out.congestion_threshold = 1;
          reply_with(in.unique, out);
          break;
        }
        case FUSE_LOOKUP: {
          if (in.nodeid != root_node || std::string_view(arg) != "f.rs") {
            reply(in.unique, ENOENT);
            break;
          }
          fuse_entry_out out = {};
          out.nodeid = file_node;
          out.attr = attr_of(file_node);
          reply_with(in.unique, out);
          break;
        }
        case FUSE_GETATTR: {
          fuse_attr_out out = {};
          out.attr = attr_of(in.nodeid);
          reply_with(in.unique, out);
          break;
        }
        case FUSE_OPEN: {
          ++opens_;
          // Direct I/O: each read of the reader reaches this server as it is.
          fuse_open_out out = {};
          out.fh = 1;
          out.open_flags = FOPEN_DIRECT_IO;
          reply_with(in.unique, out);
          break;
        }
        case FUSE_READ: {
          fuse_read_in read = {};
          std::memcpy(&read, arg, sizeof read);
          if (read.offset >= fail_at_) {
            reply(in.unique, EIO);
            break;
          }
          const std::string& contents = current();
          const std::size_t offset = std::min<std::size_t>(read.offset, contents.size());
          const std::size_t size = std::min<std::size_t>(
              {read.size, fail_at_ - offset, contents.size() - offset});
          reply(in.unique, 0, contents.data() + offset, size);
          break;
        }
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
          break;  // these take no reply
        case FUSE_FLUSH:
        case FUSE_RELEASE:
          reply(in.unique, 0);
          break;
        default:
          reply(in.unique, ENOSYS);
      }
    }
  }

  TempDir dir_;
  std::string mountpoint_;
  [[nodiscard]] const std::string& current() const {
    return opens_ > 1 && later_ ? *later_ : contents_;
  }

  std::string contents_;
  std::optional<std::string> later_;
  int opens_ = 0;
  std::size_t fail_at_;
  int fd_ = -1;
  pid_t server_ = -1;
};

TEST(Fault, ReadThatFailsPartWay) {
  const std::string io_error =
      "error: I/O error (file f.rs) read failed: Input/output error (os error 5)";
  const std::string lines = "fn main() {}\n    x //\n";
  const auto padded = [&](std::string head, std::size_t size) {
    head.resize(size, 'y');
    return head;
  };
  struct Case {
    const char* name;
    std::string contents;
    std::size_t fail_at;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"served whole, the file reads as usual", lines, std::string::npos,
       "fn main() {}\n#     x "},
      {"failure on the first read", lines, 0, io_error},
      {"good lines, then a line cut off by the failure", padded(lines, 3 * buffer),
       buffer, io_error},
      // The line never ends, so it is never checked: the read failure wins.
      {"invalid UTF-8 in a line cut off by the failure",
       padded(lines + "\xff", 3 * buffer), buffer, io_error},
      // The reader stops at the first failure, and this complete line is it.
      {"a complete bad line before the failure", padded("\xff\n", 3 * buffer), buffer,
       "error: " + not_utf8},
      // Where the file should end, the read fails instead of reading 0 bytes.
      {"failure where the end would be", padded(lines, buffer - 1) + "\n", buffer,
       io_error},
  };
  for (const auto& c : cases) {
    FailingFile file(c.contents, c.fail_at);
    if (!file.mounted()) {
      GTEST_SKIP() << "FUSE is not available here (it needs /dev/fuse and the right to "
                      "mount), and no other real file fails part-way";
    }
    EXPECT_EQ(expand(file.path(), "f.rs"), c.expected) << c.name;
  }
}

// The expansion reads the file once, in many reads: a file rewritten after
// its first open must give the text of what that open read, never a mix.
TEST(Fault, FileReadOnceWhateverItBecomes) {
  const std::string tail = "//{\n" + std::string(4 * buffer, 'y') + "\n//}\n";
  const std::string lines = "fn main() {}\n    x //\n" + tail;
  TempDir dir;
  const std::string unchanged = expand(dir.write("f.rs", lines), "f.rs");
  ASSERT_TRUE(unchanged.starts_with("fn main() {}\n#     x \n"))
      << unchanged.substr(0, 40);
  struct Case {
    const char* name;
    std::string later;
  };
  const std::vector<Case> cases = {
      {"unchanged", lines},
      {"same size, other bytes", "fn main() {}\n    y //\n" + tail},
      {"same size, a marker moved", "fn main() {} //\n    x\n" + tail},
      {"longer", lines + "z\n"},
      {"shorter", lines.substr(0, lines.size() - 4)},
      {"the text would be longer", "fn main() {}\nxxxxxxxxxx\n" + tail},
  };
  for (const auto& c : cases) {
    FailingFile file(lines, std::string::npos, c.later);
    if (!file.mounted()) GTEST_SKIP() << "FUSE is not available here";
    EXPECT_EQ(expand(file.path(), "f.rs"), unchanged) << c.name;
  }
}

#endif  // defined(_WIN32)

}  // namespace
}  // namespace include_doctest
