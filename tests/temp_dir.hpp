// A scratch directory for a test's fixture files, removed with everything
// in it when the test ends. Names and paths are UTF-8 on every platform.
#pragma once

#if defined(_WIN32)
#include <random>
#else
#include <stdlib.h>  // mkdtemp
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace include_doctest::test_support {

/// A path from UTF-8 text: a plain std::string would be taken in the ANSI
/// code page on Windows.
inline std::filesystem::path utf8_path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string utf8_string(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

/// The bytes of the file at `p`, or none if it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
#if defined(_WIN32)
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("include-doctest-" + std::to_string(random()));
      if (std::filesystem::create_directory(p)) path_ = p;
    }
    if (path_.empty()) std::abort();
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "include-doctest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// Writes `bytes` to `name` (folders created as needed); returns its path.
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = path_ / utf8_path(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return utf8_string(p);
  }
  [[nodiscard]] std::string path(const std::string& name) const {
    return utf8_string(path_ / utf8_path(name));
  }
  [[nodiscard]] std::string str() const { return utf8_string(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace include_doctest::test_support
