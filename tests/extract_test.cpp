// include-doctest extract on small crates: which blocks move, what the new
// files and the rewritten source hold, and which blocks stay and why.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "extract.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using include_doctest::test_support::slurp;
using include_doctest::test_support::TempDir;
using include_doctest::tool::extract;
using include_doctest::tool::ExtractOptions;

// Every file under `dir`, relative path to contents.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  // A missing directory gives an empty map, so a case that expects no files compares equal whether
  // or not the folder was created. Keys use forward slashes on every platform, which lets the
  // tables spell nested paths one way.
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      out[fs::relative(e.path(), dir).generic_string()] = slurp(e.path());
  return out;
}

// One crate of a single source file, before and after. `files` is compared as a whole map, so a
// file too many fails as surely as a missing one. `refused` holds pieces of the reasons, matched
// by position, so their order has to follow the blocks in the source.
struct Case {
  const char* name;
  std::string source;                        // src/lib.rs
  std::string rewritten;                     // src/lib.rs afterwards ("" = unchanged)
  std::map<std::string, std::string> files;  // doctests/...
  std::vector<std::string> refused;          // a piece of each reason, in order
  bool main_wrapper = false;
};

// The start of the line that replaces a block's text; a row completes it with the quoted path and
// ")]". Crate docs need the inner form "#![doc", so that row spells the line out.
const std::string call = "#[doc = include_doctest::include_doctest!(";

// A file is named after the item its block documents, in snake case, with _2, _3 and so on for
// later blocks: ParseError gives parse_error.rs, then parse_error_2.rs. Blocks of crate docs go to
// crate.rs. Fences and their attributes stay in the source. In the files, rustdoc's "# " lines
// turn into lines ending in the // marker, and "##" goes back to "#". With the wrapper, the added
// `fn main` lines sit in hidden blocks; the block using `?` stays bare, since a plain `fn main()`
// could not return its error.
std::vector<Case> cases() {
  return {
      {"plain_block_and_attributes",
       "/// Adds.\n///\n/// ```\n/// assert_eq!(add(1, 2), 3);\n/// ```\npub fn add() "
       "{}\n"
       "\n/// ```should_panic\n/// panic!();\n/// ```\n"
       "/// ```rust,no_run,edition2021\n/// loop {}\n/// ```\n"
       "/// ```compile_fail,E0308\n/// let x: u8 = \"\";\n/// ```\n"
       "/// ```ignore\n/// nope\n/// ```\npub struct ParseError;\n",
       "/// Adds.\n///\n/// ```\n" + call +
           "\"doctests/add.rs\")]\n/// ```\npub fn add() {}\n"
           "\n/// ```should_panic\n" +
           call +
           "\"doctests/parse_error.rs\")]\n/// ```\n"
           "/// ```rust,no_run,edition2021\n" +
           call +
           "\"doctests/parse_error_2.rs\")]\n/// ```\n"
           "/// ```compile_fail,E0308\n" +
           call +
           "\"doctests/parse_error_3.rs\")]\n/// ```\n"
           "/// ```ignore\n" +
           call + "\"doctests/parse_error_4.rs\")]\n/// ```\npub struct ParseError;\n",
       {{"add.rs", "assert_eq!(add(1, 2), 3);\n"},
        {"parse_error.rs", "panic!();\n"},
        {"parse_error_2.rs", "loop {}\n"},
        {"parse_error_3.rs", "let x: u8 = \"\";\n"},
        {"parse_error_4.rs", "nope\n"}},
       {}},
      {"other_languages_stay_unlisted",
       "/// ```text\n/// a\n/// ```\n/// ```sh\n/// ls\n/// ```\n/// ```foo,ignore\n/// "
       "b\n"
       "/// ```\n/// ```rust,foo\n/// c\n/// ```\nfn f() {}\n",
       "/// ```text\n/// a\n/// ```\n/// ```sh\n/// ls\n/// ```\n/// ```foo,ignore\n/// "
       "b\n"
       "/// ```\n/// ```rust,foo\n" +
           call + "\"doctests/f.rs\")]\n/// ```\nfn f() {}\n",
       {{"f.rs", "c\n"}},
       {}},
      {"inner_doc_and_indented_comment_and_tilde_fence",
       "//! Crate.\n//!\n//! ~~~~\n//! let x = 1;\n//! ```\n//! ~~~~\n\nimpl S {\n"
       "    /// ```\n    /// S::new();\n    /// ```\n    pub fn new() -> Self { S }\n}\n",
       "//! Crate.\n//!\n//! ~~~~\n#![doc = "
       "include_doctest::include_doctest!(\"doctests/crate.rs\")]\n"
       "//! ~~~~\n\nimpl S {\n    /// ```\n    " +
           call +
           "\"doctests/new.rs\")]\n    /// ```\n    pub fn new() -> Self { S }\n}\n",
       {{"crate.rs", "let x = 1;\n```\n"}, {"new.rs", "S::new();\n"}},
       {}},
      {"hidden_lines_and_escapes",
       "/// ```\n/// # use std::fmt;\n/// #\n///     # let y = 2;\n/// ## not hidden\n"
       "/// let s = r\"\n/// ##x\n/// \";\n/// ```\nfn g() {}\n",
       "/// ```\n" + call + "\"doctests/g.rs\")]\n/// ```\nfn g() {}\n",
       {{"g.rs",
         "use std::fmt; //\n//\nlet y = 2; //\n# not hidden\nlet s = r\"\n#x\n\";\n"}},
       {}},
      {"blank_last_line_and_crlf",
       "/// ```\r\n/// let a = 1;\r\n///\r\n/// ```\r\nfn h() {}\r\n",
       "/// ```\r\n" + call + "\"doctests/h.rs\")]\r\n/// ```\r\nfn h() {}\r\n",
       {{"h.rs", "let a = 1;\n\n\n"}},
       {}},
      {"refused_blocks",
       "/// ```\n/// let url = 1; //\n/// ```\n"
       "/// ```\n/// //{\n/// ```\n"
       "/// ```\n/// ```\n"
       "///  ```\n/// x\n///  ```\n"
       "/// ```\n/// never closed\nfn a() {}\n"
       "/** ```\nlet x = 1;\n``` */\nfn b() {}\n"
       "#[doc = \"```\nlet y = 2;\n```\"]\nfn c() {}\n"
       "///   wide\n///   ```\n///   z\n///   ```\nfn d() {}\n",
       "",
       {},
       {"line 1 would come back as hidden \"let url = 1;\"", "line 1 would come back",
        "the block is empty", "the fence is indented", "does not close",
        "inside a block doc comment", "inside a #[doc = \"...\"] string",
        "indented by more than one space"}},
      {"main_wrapper_where_it_runs_the_same",
       "/// ```\n/// # use std::fmt;\n/// let x = 1;\n///\n/// assert_eq!(x, 1);\n/// "
       "```\n"
       "/// ```\n/// let n: u8 = \"1\".parse()?;\n/// # Ok::<(), "
       "std::num::ParseIntError>(())\n"
       "/// ```\nfn m() {}\n",
       "/// ```\n" + call + "\"doctests/m.rs\")]\n/// ```\n/// ```\n" + call +
           "\"doctests/m_2.rs\")]\n/// ```\nfn m() {}\n",
       {{"m.rs",
         "//{\nfn main() {\n    //}\n    use std::fmt; //\n    let x = 1;\n\n"
         "    assert_eq!(x, 1);\n    //{\n}\n//}\n"},
        {"m_2.rs",
         "let n: u8 = \"1\".parse()?;\nOk::<(), std::num::ParseIntError>(()) //\n"}},
       {},
       true},
  };
}

TEST(extract, table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path dir = tmp.str();
    tmp.write("src/lib.rs", c.source);
    ExtractOptions options;
    options.manifest_dir = tmp.str();
    options.main_wrapper = c.main_wrapper;
    const auto report = extract(options);
    // Blocks left in place are no errors: they are listed with a reason and an empty target, while
    // `errors` has to stay empty even for the row in which all eight blocks are refused.
    EXPECT_TRUE(report.errors.empty()) << report.text(false);
    // An empty `rewritten` stands for the source itself, so the refusal row checks that the file
    // kept its exact bytes.
    EXPECT_EQ(slurp(dir / "src/lib.rs"), c.rewritten.empty() ? c.source : c.rewritten);
    EXPECT_EQ(files_under(dir / "doctests"), c.files);
    std::vector<std::string> reasons;
    for (const auto& b : report.blocks)
      if (b.target.empty()) reasons.push_back(b.reason);
    // ASSERT, because the loop below indexes `refused` by the number of reasons found and would
    // run past its end if there were more.
    ASSERT_EQ(reasons.size(), c.refused.size()) << report.text(false);
    for (std::size_t i = 0; i < reasons.size(); ++i)
      EXPECT_NE(reasons[i].find(c.refused[i]), std::string::npos) << reasons[i];
  }
}

const std::string two_blocks =
    "/// ```\n/// one();\n/// ```\n/// ```\n/// two();\n/// ```\nfn f() {}\n";

TEST(extract, never_overwrites_and_running_twice_changes_nothing) {
  TempDir tmp;
  const fs::path dir = tmp.str();
  tmp.write("src/lib.rs", two_blocks);
  // Occupies the first name the blocks would get. Both move one further, to f_2.rs and f_3.rs, and
  // this file keeps its content.
  tmp.write("doctests/f.rs", "mine\n");
  ExtractOptions options;
  options.manifest_dir = tmp.str();
  const auto report = extract(options);
  EXPECT_EQ(
      report.text(false),
      "src/lib.rs:1: moved to doctests/f_2.rs\nsrc/lib.rs:4: moved to doctests/f_3.rs\n"
      "2 blocks moved to files, 0 left in place\n");
  EXPECT_EQ(slurp(dir / "doctests/f.rs"), "mine\n");
  EXPECT_EQ(slurp(dir / "doctests/f_3.rs"), "two();\n");
  const std::string once = slurp(dir / "src/lib.rs");
  EXPECT_NE(once.find("doctests/f_2.rs"), std::string::npos);

  // After the first run the fences hold an attribute instead of text. Such blocks are not even
  // listed as left in place, so the second report is empty and no f_4.rs appears.
  const auto again = extract(options);
  EXPECT_TRUE(again.blocks.empty()) << again.text(false);
  EXPECT_EQ(slurp(dir / "src/lib.rs"), once);
}

TEST(extract, dry_run_writes_nothing_and_out_dir_and_files_are_chosen) {
  TempDir tmp;
  const fs::path dir = tmp.str();
  tmp.write("src/lib.rs", two_blocks);
  tmp.write("src/parse.rs", two_blocks);
  ExtractOptions options;
  options.manifest_dir = tmp.str();
  // The trailing slash has to give the same paths as none would: the report shows
  // "tests/doc/parse_f.rs" with a single slash.
  options.out_dir = "tests/doc/";
  // Limits the run to this file. For src/parse.rs the file's own name comes before the item's,
  // giving parse_f.rs, where src/lib.rs gives plain f.rs.
  options.files = {"src/parse.rs"};
  options.dry_run = true;
  const auto report = extract(options);
  EXPECT_EQ(report.text(true),
            "src/parse.rs:1: would move to tests/doc/parse_f.rs\n"
            "src/parse.rs:4: would move to tests/doc/parse_f_2.rs\n"
            "2 blocks would move to files, 0 left in place (dry run: nothing written)\n");
  // Even the output folder must not be created by a dry run, so its topmost part is checked.
  EXPECT_FALSE(fs::exists(dir / "tests"));
  EXPECT_EQ(slurp(dir / "src/parse.rs"), two_blocks);

  // The same options run for real, so the names the dry run announced are the ones that have to be
  // written.
  options.dry_run = false;
  (void)extract(options);
  EXPECT_EQ(slurp(dir / "tests/doc/parse_f_2.rs"), "two();\n");
  EXPECT_NE(slurp(dir / "src/parse.rs").find("\"tests/doc/parse_f.rs\""),
            std::string::npos);
  EXPECT_EQ(slurp(dir / "src/lib.rs"), two_blocks);
}

#if !defined(_WIN32)
// A dangling symbolic link looks free but cannot be created: the write of
// the second file fails, the first one is taken back, the source stays.
TEST(extract, a_failed_write_keeps_the_source) {
  TempDir tmp;
  const fs::path dir = tmp.str();
  tmp.write("src/lib.rs", two_blocks);
  fs::create_directories(dir / "doctests");
  // An existence check follows the link and finds nothing, so f_2.rs is chosen for the second
  // block. Creating it then fails because the folder the link points into does not exist. By that
  // time f.rs has been written, which makes this a failure halfway.
  fs::create_symlink("nowhere/at/all", dir / "doctests/f_2.rs");
  ExtractOptions options;
  options.manifest_dir = tmp.str();
  const auto report = extract(options);
  ASSERT_EQ(report.errors.size(), 1U) << report.text(false);
  EXPECT_EQ(report.errors[0],
            "could not write doctests/f_2.rs (it may exist); src/lib.rs is unchanged");
  EXPECT_EQ(slurp(dir / "src/lib.rs"), two_blocks);
  // The file written before the failure has to be gone again; otherwise a later run would find its
  // name taken and skip to the next number.
  EXPECT_FALSE(fs::exists(dir / "doctests/f.rs"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  ASSERT_EQ(report.blocks.size(), 2U) << report.text(false);
  // Both targets are cleared, the first block's too, so the report does not claim a move that was
  // undone.
  for (const auto& b : report.blocks) EXPECT_TRUE(b.target.empty()) << b.target;
}
#endif

#if !defined(_WIN32)
// Without a scratch folder each block stays, and nothing lands in the
// working directory.
TEST(extract, no_scratch_folder_refuses_the_blocks) {
  TempDir tmp;
  const fs::path dir = tmp.str();
  tmp.write("src/lib.rs", two_blocks);
  const char* const saved = std::getenv("TMPDIR");
  // Copied before the variable changes, since the pointer from getenv may no longer hold the old
  // value after setenv.
  const std::string before = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", (dir / "missing").c_str(), 1);
  ExtractOptions options;
  options.manifest_dir = tmp.str();
  const auto report = extract(options);
  // Restored before the checks, so later tests see the old environment even when one of them
  // fails. A variable that was not set is removed again and not left as an empty string, which is
  // a different state.
  if (saved != nullptr) {
    ::setenv("TMPDIR", before.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(report.text(false),
            "src/lib.rs:1: left in place: could not write a scratch copy of it to expand\n"
            "src/lib.rs:4: left in place: could not write a scratch copy of it to expand\n"
            "0 blocks moved to files, 2 left in place\n");
  EXPECT_EQ(slurp(dir / "src/lib.rs"), two_blocks);
  // A relative path, so this looks in the directory the test runs from, where a scratch file would
  // land if the missing folder were taken as an empty prefix.
  EXPECT_FALSE(fs::exists("block0.rs"));
}
#endif

TEST(extract, command_line) {
  TempDir tmp;
  const fs::path dir = tmp.str();
  tmp.write("src/lib.rs", two_blocks);
  const std::string manifest = tmp.str();
  std::string out;
  std::string err;
  std::vector<std::string> args = {"extract", "--manifest-dir", manifest, "--dry-run"};
  // The pointers lead into the strings of `args`, which have to stay alive and unchanged during
  // the call. The first entry is the subcommand's name, and the count passed along marks the end,
  // as no null pointer is appended.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  EXPECT_EQ(include_doctest::tool::extract_command(static_cast<int>(argv.size()),
                                                   argv.data(), out, err),
            0);
  EXPECT_NE(out.find("would move to doctests/f.rs"), std::string::npos) << out;

  std::vector<std::string> bad = {"extract", "--bogus"};
  std::vector<char*> bad_argv;
  for (std::string& a : bad) bad_argv.push_back(a.data());
  // Emptied so that the first line compared below comes from the second call.
  err.clear();
  // A wrong option returns 2, apart from the 0 of a successful run. Only the first line of the
  // error text is fixed here, so what follows it can change without breaking this test.
  EXPECT_EQ(include_doctest::tool::extract_command(2, bad_argv.data(), out, err), 2);
  EXPECT_EQ(err.substr(0, err.find('\n')), "error: unknown option '--bogus'");
}

}  // namespace
