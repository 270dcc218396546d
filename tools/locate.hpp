// include-doctest - locate: the example file's line for a location rustdoc
// reports inside a doctest that include_doctest! wrote
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace include_doctest::tool {

struct Location {
  std::string file;
  std::size_t line = 0;               // 1-based
  std::optional<std::size_t> column;  // 1-based, in characters
  std::string note;                   // what may make the line uncertain
};

/// The file and line (and column, when given) that `where`, a location in
/// `manifest_dir`'s source such as rustc prints for a doctest's compile
/// error, stands for in the example file; or the reason there is none.
struct Located {
  std::optional<Location> location;
  std::string error;
};

[[nodiscard]] Located locate(const std::string& manifest_dir, const Location& where);

/// The `locate` command, argv[0] being "locate". Returns the exit status.
int locate_command(int argc, char** argv, std::string& out, std::string& err);

}  // namespace include_doctest::tool
