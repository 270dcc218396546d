// include-doctest - what the tool's subcommands share: option values and
// where their text goes
#pragma once

#include <cstdio>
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
