// include-doctest - extract: moves a crate's inline doctests into files
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace include_doctest::tool {

struct ExtractOptions {
  std::string manifest_dir = ".";    // the crate's directory
  std::string out_dir = "doctests";  // relative to manifest_dir, as the macro reads it
  std::vector<std::string>
      files;  // relative to manifest_dir; empty: every .rs under src/
  bool dry_run = false;
  bool main_wrapper = false;  // write rustdoc's fn main wrapper as hidden lines
};

/// One fenced Rust code block found in a doc comment.
struct ExtractedBlock {
  std::string source;    // the source file, relative to the manifest dir
  std::size_t line = 0;  // 1-based line of the opening fence
  std::string target;    // the new file, relative to the manifest dir; empty if refused
  std::string reason;    // why it stays in place; empty if moved
  bool wrapped = false;  // the file carries a hidden fn main wrapper
};

struct ExtractReport {
  std::vector<ExtractedBlock> blocks;
  std::vector<std::string> errors;  // files that could not be read or written

  /// The plan or the outcome, one line per block, then a summary.
  [[nodiscard]] std::string text(bool dry_run) const;
};

/// Finds the blocks, checks each one's round trip through the engine, and
/// unless `dry_run` writes the new files and rewrites the source files.
[[nodiscard]] ExtractReport extract(const ExtractOptions& options);

/// The `extract` command, argv[0] being "extract": the report in `out`,
/// usage errors in `err`. Returns the exit status.
int extract_command(int argc, char** argv, std::string& out, std::string& err);

}  // namespace include_doctest::tool
