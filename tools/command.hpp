// include-doctest - what the tool's subcommands share: option values,
// reading a file, and where their text goes
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace include_doctest::tool {

/// `--name` of `--name=VALUE` or `--name`.
[[nodiscard]] inline std::string_view option_name(std::string_view arg) {
  return arg.substr(0, arg.find('='));
}

/// The value of `--name=VALUE`, or of `--name VALUE` (moving `i` past it);
/// nothing when no value follows.
[[nodiscard]] inline std::optional<std::string_view> option_value(std::string_view arg,
                                                                  int argc, char** argv,
                                                                  int& i) {
  const std::size_t eq = arg.find('=');
  if (eq != std::string_view::npos) return arg.substr(eq + 1);
  if (i + 1 < argc) return std::string_view(argv[++i]);
  return std::nullopt;
}

/// The bytes of the file at `p`, or none if it cannot be read.
[[nodiscard]] inline std::optional<std::string> read_file(
    const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

/// Whether `s` holds a Markdown code fence's marker.
[[nodiscard]] inline bool has_fence(std::string_view s) {
  return s.find("```") != std::string_view::npos ||
         s.find("~~~") != std::string_view::npos;
}

/// A subcommand: its output in `out`, its messages in `err`; the exit status.
using Command = int (*)(int argc, char** argv, std::string& out, std::string& err);

/// Runs `command` with standard error and standard output for its text.
inline int run_command(Command command, int argc, char** argv) {
  std::string out;
  std::string err;
  const int status = command(argc, argv, out, err);
  std::fwrite(err.data(), 1, err.size(), stderr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? status : 1;
}

}  // namespace include_doctest::tool
