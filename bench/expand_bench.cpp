// include-doctest - engine throughput against a read-and-count floor
//
// Each shape is measured twice in the same binary: once through the
// engine's file-to-text expansion, once through a loop that reads the same
// file 8 KiB at a time and counts line feeds with memchr, which is the least
// any line-oriented reader must do. scripts/bench.sh turns the pairs into
// ratios; absolute times on these shared machines mean little.
//
// Extra flags (before or after Google Benchmark's own):
//   --data_dir=DIR   where the generated files go (default: a fresh
//                    directory under $TMPDIR, removed at exit)
//   --size_mib=N     size of the large Rust-like file (default 64)

#include <fcntl.h>     // open
#include <sys/stat.h>  // mkdir
#include <unistd.h>    // read, close

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>  // std::getenv, std::malloc, mkdtemp
#include <cstring>  // std::memchr, std::strerror
#include <string>
#include <string_view>
#include <vector>

#include "generate.hpp"
#include "include_doctest/macro.hpp"  // expand_file_into

namespace {

namespace bench = include_doctest::bench;

constexpr std::uint64_t seed = 0x1dc0ffee;
constexpr std::size_t kib = 1024;
constexpr std::size_t mib = 1024 * 1024;
// The floor's read size stays fixed whatever the engine's reader does, so
// that the figure compares across versions of the engine.
constexpr std::size_t floor_read_size = 8 * kib;

struct Shape {
  std::string name;
  std::string path;
  std::size_t bytes = 0;
};

// The floor: 8 KiB reads and a memchr per line feed.
void baseline(benchmark::State& state, const Shape* shape) {
  std::vector<char> buffer(floor_read_size);
  std::size_t lines = 0;
  for (auto _ : state) {
    const int fd = ::open(shape->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      state.SkipWithError(std::strerror(errno));
      return;
    }
    lines = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const char* p = buffer.data();
      const char* end = p + n;
      while (const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++lines;
        p = static_cast<const char*>(hit) + 1;
      }
    }
    ::close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(shape->bytes));
  state.counters["file_bytes"] = static_cast<double>(shape->bytes);
  state.counters["lines"] = static_cast<double>(lines);
}

// Fresh, uninitialised room for each text, as the macro takes it: a
// std::string would clear it first, which the macro does not pay for.
char* allocate_text(void* ctx, std::size_t size) noexcept {
  char*& text = *static_cast<char**>(ctx);
  text = static_cast<char*>(std::malloc(size));
  return text;
}

void expand(benchmark::State& state, const Shape* shape) {
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    char* text = nullptr;
    include_doctest::Result<std::size_t> size = include_doctest::expand_file_into(
        shape->path, shape->name, include_doctest::Span{},
        include_doctest::TextTarget{&text, allocate_text});
    if (!size) {
      std::free(text);
      state.SkipWithError(std::string(size.error().message()).c_str());
      return;
    }
    out_bytes = *size;
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(shape->bytes));
  state.counters["file_bytes"] = static_cast<double>(shape->bytes);
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
}

// Takes "--name=value" out of argv; Google Benchmark rejects flags it does
// not know.
std::string take_flag(int& argc, char** argv, std::string_view name,
                      std::string fallback) {
  const std::string prefix = "--" + std::string(name) + "=";
  std::string value = std::move(fallback);
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, prefix.size()) == prefix) {
      value = std::string(arg.substr(prefix.size()));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

void remove_tree(const std::string& dir, const std::vector<Shape>& shapes) {
  for (const Shape& s : shapes) std::remove(s.path.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = take_flag(argc, argv, "data_dir", "");
  const std::string size_text = take_flag(argc, argv, "size_mib", "64");
  char* size_end = nullptr;
  const unsigned long size_mib = std::strtoul(size_text.c_str(), &size_end, 10);
  if (size_end == size_text.c_str() || *size_end != '\0' || size_mib == 0) {
    std::fprintf(stderr, "expand_bench: --size_mib wants a positive number, not '%s'\n",
                 size_text.c_str());
    return 2;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const bool own_dir = dir.empty();
  if (own_dir) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/include-doctest-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "expand_bench: cannot create a temporary directory: %s\n",
                   std::strerror(errno));
      return 1;
    }
    dir = pattern;
  } else if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "expand_bench: cannot create %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return 1;
  }

  const std::size_t large = static_cast<std::size_t>(size_mib) * mib;
  const std::string large_name = "rust_" + std::to_string(size_mib) + "MiB";
  std::vector<Shape> shapes = {
      {"rust_4KiB", dir + "/rust_4KiB.rs", 4 * kib},
      {"rust_1MiB", dir + "/rust_1MiB.rs", 1 * mib},
      {large_name, dir + "/" + large_name + ".rs", large},
      {"one_line_16MiB", dir + "/one_line_16MiB.rs", 16 * mib},
      {"empty_lines_8M", dir + "/empty_lines_8M.rs", 8'000'000},
  };
  for (Shape& s : shapes) {
    std::string text;
    if (s.name.rfind("rust_", 0) == 0) {
      text = bench::rust_like(s.bytes, seed);
    } else if (s.name.rfind("one_line", 0) == 0) {
      text = bench::single_line(s.bytes, seed);
    } else {
      text = bench::empty_lines(s.bytes);
    }
    if (!bench::write_file(s.path, text)) {
      std::fprintf(stderr, "expand_bench: cannot write %s: %s\n", s.path.c_str(),
                   std::strerror(errno));
      if (own_dir) remove_tree(dir, shapes);
      return 1;
    }
  }

  for (const Shape& s : shapes) {
    benchmark::RegisterBenchmark(("baseline/" + s.name).c_str(), baseline, &s)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("expand/" + s.name).c_str(), expand, &s)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (own_dir) remove_tree(dir, shapes);
  return 0;
}
