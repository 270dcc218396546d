// include-doctest - extract: moves a crate's inline doctests into files.
//
// The engine is the arbiter: every block's file is expanded by it before
// anything is written, and a block whose expansion does not read, line for
// line, as rustdoc reads the block stays where it is.

#include "extract.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "command.hpp"
#include "include_doctest/lib.hpp"

namespace include_doctest::tool {
namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path constructor read the bytes as UTF-8. From a plain
// std::string, Windows would read them in its narrow code page and garble names outside ASCII.
fs::path utf8_path(std::string_view s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

// The generic form uses forward slashes, so the names in the report and in a default file list
// look the same on each platform.
std::string utf8_string(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// An empty line counts as blank too, since all_of holds for an empty range. plan_group relies on
// this to keep empty comment lines out of the indentation.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_space(c) || c == '\r'; });
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Each byte of a multibyte UTF-8 character counts as part of a name, so a non-ASCII identifier
// stays one word here. snake_case takes such bytes out again.
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

// A source line as the compiler sees it: without its line ending.
struct SourceLine {
  std::string text;
  std::string ending;  // "\n", "\r\n" or "" for a last line without one
};

// Nothing is lost in the split: joining each text with its ending gives the input back, which
// commit relies on to leave other lines byte for byte the same. "a\r\nb" gives "a" with "\r\n" and
// "b" with "". A final line feed does not start another line, and empty input has no lines.
std::vector<SourceLine> split_lines(std::string_view text) {
  std::vector<SourceLine> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    std::string ending = nl == std::string_view::npos ? "" : "\n";
    // A carriage return is part of the ending only before a line feed. One at the very end of the
    // file stays in the text.
    if (!ending.empty() && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      ending = "\r\n";
    }
    lines.push_back({std::string(line), ending});
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return lines;
}

// What a line of the source is, for finding doc comments: a `///` or `//!`
// line comment that starts the line, a `#[doc ...]`-style attribute line, or
// anything else. Strings and block comments are followed across lines so
// that a `///` inside them is not taken for a doc comment.
enum class LineKind { other, outer_doc, inner_doc, doc_attribute };

struct ScannedLine {
  LineKind kind = LineKind::other;
  std::size_t prefix = 0;  // bytes before the `///`
  std::string doc;         // the comment's text after `///` or `//!`
};

// `lines` runs parallel to the source lines, index for index. `refused` holds the fences found in
// block comments and strings, which plan_file turns into report entries.
struct Scan {
  std::vector<ScannedLine> lines;
  std::vector<std::pair<std::size_t, std::string>> refused;  // 0-based line, reason
};

// One pass with a small state machine that carries its state from line to line. A line is
// classified only if it starts in the code state; one that starts inside a string or block comment
// keeps the kind `other`.
Scan scan(const std::vector<SourceLine>& src) {
  Scan out;
  out.lines.resize(src.size());
  enum class State { code, block_comment, string, raw_string } state = State::code;
  int depth = 0;
  std::size_t hashes = 0;
  std::size_t start_line = 0;  // where the open comment or string began
  bool doc_block = false;
  bool doc_string = false;
  std::string body;  // the open comment's or string's text
  for (std::size_t n = 0; n < src.size(); ++n) {
    const std::string& line = src[n].text;
    std::size_t i = 0;
    if (state == State::code) {
      std::size_t p = 0;
      while (p < line.size() && is_space(line[p])) ++p;
      const std::string_view rest = std::string_view(line).substr(p);
      // Four slashes make an ordinary comment in Rust, so `////` is left to the character loop,
      // which skips it from the two slashes on.
      if ((rest.starts_with("///") && !rest.starts_with("////")) ||
          rest.starts_with("//!")) {
        out.lines[n] = {rest[2] == '!' ? LineKind::inner_doc : LineKind::outer_doc, p,
                        std::string(rest.substr(3))};
        continue;
      }
      // There is no `continue` here: the attribute line still goes through the character loop,
      // because a string that opens on it may run over the following lines.
      if ((rest.starts_with("#[") || rest.starts_with("#![")) &&
          (rest.find("doc") != std::string_view::npos)) {
        out.lines[n].kind = LineKind::doc_attribute;
      }
    }
    while (i < line.size()) {
      const char c = line[i];
      switch (state) {
        case State::code:
          if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            i = line.size();
            continue;
          }
          if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            state = State::block_comment;
            depth = 1;
            start_line = n;
            const std::string_view after = std::string_view(line).substr(i + 2);
            doc_block = (after.starts_with("*") && !after.starts_with("**") &&
                         !after.starts_with("*/")) ||
                        after.starts_with("!");
            body.clear();
            i += 2;
            continue;
          }
          // An `r` starts a raw string only where it is not the tail of a longer name: `r"` and
          // `br"` qualify, the `r` of `attr` does not. For a `b` or `c` before it, the character
          // before that is checked as well.
          if (c == '"' || ((c == 'r') && (i == 0 || !ident_char(line[i - 1]) ||
                                          ((line[i - 1] == 'b' || line[i - 1] == 'c') &&
                                           (i < 2 || !ident_char(line[i - 2])))))) {
            std::size_t j = i;
            std::size_t h = 0;
            if (c == 'r') {
              ++j;
              while (j < line.size() && line[j] == '#') ++j, ++h;
              // Without a quote after the hashes this is a name or a raw identifier such as
              // `r#type`, so the scan moves on by one character and stays in code.
              if (j >= line.size() || line[j] != '"') {
                ++i;
                continue;
              }
            }
            state = c == 'r' ? State::raw_string : State::string;
            hashes = h;
            start_line = n;
            // Looks back from the opening quote for `doc =`. In `#[doc =
            // include_doctest::include_doctest!("a.rs")]` the text before the quote ends in `(`,
            // so the path is not taken for documentation text.
            const std::string_view before = trim(std::string_view(line).substr(0, i));
            doc_string = before.ends_with("=") &&
                         trim(before.substr(0, before.size() - 1)).ends_with("doc");
            body.clear();
            i = j + 1;
            continue;
          }
          // Without this step the quote in `'"'` would open a string and throw off the reading of
          // all that follows.
          if (c == '\'') {
            // A character literal, not a lifetime: '\...' or one character and '.
            if (i + 1 < line.size() && line[i + 1] == '\\') {
              // The search starts three bytes on, past the backslash and the character it escapes,
              // so in `'\''` the escaped apostrophe is not taken for the closing one.
              const std::size_t close = line.find('\'', i + 3);
              i = close == std::string::npos ? line.size() : close + 1;
              continue;
            }
            std::size_t j = i + 1;
            if (j < line.size()) {
              // Steps over one whole UTF-8 character: its first byte, then the continuation bytes.
              // If no apostrophe follows, as in `'a,`, it was a lifetime and just the apostrophe
              // is skipped.
              ++j;
              while (j < line.size() &&
                     (static_cast<unsigned char>(line[j]) & 0xC0) == 0x80)
                ++j;
              if (j < line.size() && line[j] == '\'') {
                i = j + 1;
                continue;
              }
            }
          }
          ++i;
          continue;
        case State::block_comment:
          if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
            i += 2;
            if (--depth == 0) {
              state = State::code;
              if (doc_block && has_fence(body)) {
                out.refused.emplace_back(start_line,
                                         "a fence inside a block doc comment");
              }
            }
            continue;
          }
          if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            ++depth;
            i += 2;
            continue;
          }
          body += c;
          ++i;
          continue;
        case State::string:
          if (c == '\\') {
            // The escaped character is skipped unread, so `\"` does not end the string. A
            // backslash at the end of a line takes `i` past the end, which just ends the loop; the
            // next line carries on in the string state.
            i += 2;
            continue;
          }
          if (c == '"') {
            state = State::code;
            if (doc_string && has_fence(body)) {
              out.refused.emplace_back(start_line,
                                       "a fence inside a #[doc = \"...\"] string");
            }
          } else {
            body += c;
          }
          ++i;
          continue;
        case State::raw_string:
          // A quote closes the string only with as many hashes after it as opened it: in
          // `r##"a"#b"##` the quote before `#b` is still text. At the end of a line the comparison
          // sees an empty rest, which matches when no hashes are needed.
          if (c == '"' && line.compare(i + 1, hashes, std::string(hashes, '#')) == 0) {
            state = State::code;
            if (doc_string && has_fence(body)) {
              out.refused.emplace_back(start_line,
                                       "a fence inside a #[doc = \"...\"] string");
            }
            i += 1 + hashes;
            continue;
          }
          body += c;
          ++i;
          continue;
      }
    }
    // The line break goes into the body so that backticks at the end of one line and the start of
    // the next are not run together into a false fence.
    if (state != State::code) body += '\n';
  }
  return out;
}

// rustdoc's reading of one doctest line: hidden or shown, and its text.
struct DocLine {
  bool hidden = false;
  std::string text;
  friend bool operator==(const DocLine&, const DocLine&) = default;
};

// Both sides of the check in plan_block use this function: the block's own lines and the lines of
// the expanded file. A change here therefore moves both readings together.
DocLine rustdoc_line(std::string_view s) {
  const std::string_view t = trim(s);
  // This test comes before the hidden ones. One `#` goes and the line stays visible: `## x` is
  // shown as `# x`. The original indentation is kept, since the erase works on `s`.
  if (t.starts_with("##")) {
    std::string shown(s);
    shown.erase(shown.find("##"), 1);
    return {false, shown};
  }
  // Hidden text comes from the trimmed line, so `    # let x = 1;` gives "let x = 1;" without its
  // indentation. `#[derive(Debug)]` has no space after the `#` and stays visible.
  if (t.starts_with("# ")) return {true, std::string(t.substr(2))};
  if (t == "#") return {true, ""};
  return {false, std::string(s)};
}

// rustdoc splits a #[doc] string as str::lines does: a final line feed
// ends the last line rather than starting an empty one.
std::vector<DocLine> rustdoc_lines(std::string_view text) {
  std::vector<DocLine> lines;
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (;;) {
    const std::size_t nl = text.find('\n');
    // A line is added before the end is tested, so empty text still gives one empty visible line.
    // "a\n\n" gives "a" and "".
    lines.push_back(rustdoc_line(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// rustdoc's test for a Rust doctest: no info, or only its own attributes
// (any unknown word makes it another language unless `rust` is there too).
bool rust_info(std::string_view info, std::vector<std::string>& words) {
  // Braces are not split into words; such an info string is turned down before `words` is touched.
  if (info.find('{') != std::string_view::npos) return false;
  bool rust = false;
  bool other = false;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    // Each word is passed back, known or not, since wrappable looks at them later for attributes
    // that rule out the wrapper.
    words.push_back(word);
    // E and four digits, as in `E0308`, name an expected compiler error and do not make the block
    // another language.
    const bool error_code = word.size() == 5 && word[0] == 'E' &&
                            std::all_of(word.begin() + 1, word.end(),
                                        [](char d) { return d >= '0' && d <= '9'; });
    if (word == "rust") {
      rust = true;
    } else if (!(word == "should_panic" || word == "no_run" || word == "ignore" ||
                 word.starts_with("ignore-") || word == "test_harness" ||
                 word == "compile_fail" || word == "standalone_crate" ||
                 word.starts_with("edition") || error_code)) {
      other = true;
    }
    word.clear();
  };
  for (const char c : info) {
    if (c == ',' || is_space(c)) {
      flush();
    } else {
      word += c;
    }
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  // "rust,foo" is Rust although `foo` is unknown, "ignore,text" is not, and an empty info string
  // is, because neither flag is set.
  return rust || !other;
}

struct Fence {
  char ch = '`';
  std::size_t length = 0;
  std::size_t indent = 0;
  std::string info;
};

// Reads one line as a Markdown fence, opening or closing alike; plan_group decides which. "
// ````rust" gives a backtick fence of length 4, indent 2 and info "rust". Four or more leading
// spaces make an indented code line, not a fence.
std::optional<Fence> fence(std::string_view s) {
  std::size_t indent = 0;
  while (indent < s.size() && s[indent] == ' ') ++indent;
  if (indent > 3 || indent >= s.size() || (s[indent] != '`' && s[indent] != '~'))
    return std::nullopt;
  const char ch = s[indent];
  std::size_t n = indent;
  while (n < s.size() && s[n] == ch) ++n;
  if (n - indent < 3) return std::nullopt;
  const std::string_view info = trim(s.substr(n));
  // Backticks later in the line mean inline code, as in "``` a ```", which Markdown does not take
  // as a fence. Tildes have no such rule.
  if (ch == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return Fence{ch, n - indent, indent, std::string(info)};
}

// The documented item's name, from the first line after the comment that is
// not an attribute: `pub fn parse(` gives "parse".
std::string item_name(const std::vector<SourceLine>& src, std::size_t from) {
  static const std::vector<std::string_view> keywords = {
      "fn", "struct", "enum", "trait", "mod", "type", "const", "static", "union"};
  for (std::size_t n = from; n < src.size(); ++n) {
    const std::string_view t = trim(src[n].text);
    // The rest of the comment, attributes and blank lines may stand between the block and its
    // item, so they are passed over. The first other line decides, even if it gives no name.
    if (t.empty() || t.starts_with("#") || t.starts_with("///") || t.starts_with("//"))
      continue;
    std::vector<std::string> words;
    std::string w;
    for (const char c : t) {
      // Keeping `!` in a word makes `macro_rules!` a single word. `pub(crate) fn parse<T>(` splits
      // into pub, crate, fn, parse and T, and the word after `fn` is the name.
      if (ident_char(c) || c == '!') {
        w += c;
      } else if (!w.empty()) {
        words.push_back(std::move(w));
        w.clear();
      }
    }
    if (!w.empty()) words.push_back(w);
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
      if (words[k] == "macro_rules!") return words[k + 1];
      if (std::find(keywords.begin(), keywords.end(), words[k]) != keywords.end())
        return words[k + 1];
      if (words[k] == "impl") return "impl";
    }
    return "";
  }
  return "";
}

// "HashMap" becomes "hash_map". Other characters, non-ASCII ones included, turn into one
// underscore per run, and underscores at the end are dropped. The result is plain ASCII and may be
// empty, which target_for allows for.
std::string snake_case(std::string_view name) {
  std::string s;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0 && !s.empty() && s.back() != '_') s += '_';
      s += static_cast<char>(c - 'A' + 'a');
    } else if (ident_char(c) && (static_cast<unsigned char>(c) & 0x80) == 0) {
      s += c;
    } else if (!s.empty() && s.back() != '_') {
      s += '_';
    }
  }
  while (!s.empty() && s.back() == '_') s.pop_back();
  return s;
}

// Writes `text` to a new file, never over an existing one.
bool write_new_file(const fs::path& p, std::string_view text) {
#if defined(_WIN32)
  std::error_code ec;
  if (fs::exists(p, ec)) return false;
  std::FILE* f = _wfopen(p.c_str(), L"wb");
#else
  // The `x` makes the open fail if the file exists, so the check and the creation are one step.
  std::FILE* f = std::fopen(p.c_str(), "wbx");
#endif
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed whether or not the write was complete, and a failed close counts as a
  // failed write, because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && ok;
}

// The engine's expansion of `text` as a file: written to a scratch file.
class Scratch {
 public:
  Scratch() {
    std::random_device random;
    std::error_code ec;
    // Without a temporary folder there is none: an empty path would put the
    // scratch folder in the working directory.
    const fs::path tmp = fs::temp_directory_path(ec);
    for (int attempt = 0; !ec && attempt < 100 && dir_.empty(); ++attempt) {
      const fs::path p = tmp / ("include-doctest-extract-" + std::to_string(random()));
      // create_directory returns false for a folder that already exists, and then another random
      // name is tried. So `dir_` is only set to a folder made here, which matters because the
      // destructor deletes everything in it.
      if (fs::create_directory(p, ec)) dir_ = p;
      ec.clear();
    }
  }
  ~Scratch() {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  // A copy would share the folder, and the first of the two to be destroyed would delete it under
  // the other.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  /// The expansion, or none with the reason in `reason`.
  std::optional<std::string> expand(std::string_view text, std::string_view shown,
                                    std::string& reason) {
    const fs::path p = dir_ / ("block" + std::to_string(count_++) + ".rs");
    // Without its folder the path would name the working directory.
    if (dir_.empty() || !write_new_file(p, text)) {
      reason = "could not write a scratch copy of it to expand";
      return std::nullopt;
    }
    Result<std::string> r = expand_file(utf8_string(p), shown, Span{});
    std::error_code ignored;
    // The scratch file goes before the result is looked at, so a refused expansion leaves nothing
    // behind either.
    fs::remove(p, ignored);
    if (!r) {
      reason = "the engine refuses the file: " + std::string(r.error().message());
      return std::nullopt;
    }
    return std::move(*r);
  }

 private:
  fs::path dir_;
  std::size_t count_ = 0;
};

// Serves for messages and for the macro's path in the source line, so the escapes have to be valid
// in a Rust string literal.
std::string quote(std::string_view s) {
  std::string q = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + '"';
}

// The first line where the two readings differ, as a reason.
std::string mismatch(const std::vector<DocLine>& want, const std::vector<DocLine>& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto show = [](const std::vector<DocLine>& v, std::size_t k) {
    if (k >= v.size()) return std::string("no line");
    return std::string(v[k].hidden ? "hidden " : "visible ") + quote(v[k].text);
  };
  return "line " + std::to_string(i + 1) + " would come back as " + show(got, i) +
         ", not " + show(want, i);
}

// Lines that rustdoc would wrap in fn main and still run the same when the
// wrapper is written out: no main of their own, nothing that must stay at
// the crate's top level, no `?` that needs rustdoc's Result wrapper, and no
// string that may span lines, whose text the body's indentation would change.
bool wrappable(const std::vector<DocLine>& lines, const std::vector<std::string>& words) {
  for (const std::string& w : words)
    if (w == "test_harness" || w == "standalone_crate") return false;
  for (const DocLine& l : lines) {
    const std::string& t = l.text;
    // Counts the quotes that open or close a string. An escaped character is skipped and a quote
    // right after an apostrophe is left out, so `'"'` adds none. An odd count, as in `let s = "a`,
    // means the string runs on to the next line.
    std::size_t quotes = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\\') {
        ++i;
      } else if (t[i] == '"' && (i == 0 || t[i - 1] != '\'')) {
        ++quotes;
      }
    }
    if (quotes % 2 != 0 || t.find("r\"") != std::string::npos ||
        t.find("r#") != std::string::npos)
      return false;
    // These are plain text searches, so a `?` in a comment also rules the wrapper out. The cost is
    // small: plan_block then tries the block without a wrapper.
    for (const std::string_view bad : {"fn main", "?", "#![", "extern crate",
                                       "macro_rules!", "#[macro_export]", "//!"})
      if (t.find(bad) != std::string::npos) return false;
  }
  return true;
}

struct Planned {
  ExtractedBlock block;
  std::size_t first = 0;  // 0-based source lines [first, last) replaced
  std::size_t last = 0;
  std::string replacement;
  std::string contents;
};

struct FileWork {
  std::string shown;
  fs::path path;
  std::vector<SourceLine> lines;
  bool bom = false;  // the file starts with a byte-order mark, not in lines[0]
  // In ascending order and without overlap, as plan_group finds them; commit's single walk over
  // the lines depends on that.
  std::vector<Planned> planned;
};

class Extractor {
 public:
  // The options are held by reference, so they must outlive this object.
  explicit Extractor(const ExtractOptions& options)
      : options_(options), root_(utf8_path(options.manifest_dir)) {}

  // Meant for one call per object, since it moves the report out. All files are planned before the
  // first one is committed, and a dry run goes through the same expansions but stops before
  // commit.
  ExtractReport run() {
    std::vector<std::string> files = options_.files;
    if (files.empty()) files = rust_files();
    for (const std::string& f : files) plan_file(f);
    // The blocks refused by scan are listed ahead of a file's other blocks, so the report needs
    // sorting to follow the source.
    std::stable_sort(report_.blocks.begin(), report_.blocks.end(),
                     [](const ExtractedBlock& a, const ExtractedBlock& b) {
                       return a.source != b.source ? a.source < b.source
                                                   : a.line < b.line;
                     });
    if (!options_.dry_run) {
      for (FileWork& w : work_) commit(w);
    }
    return std::move(report_);
  }

 private:
  std::vector<std::string> rust_files() {
    std::vector<std::string> files;
    std::error_code ec;
    const fs::path src = root_ / "src";
    for (fs::recursive_directory_iterator it(src, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".rs")
        files.push_back(utf8_string(fs::relative(it->path(), root_, ec)));
    }
    if (ec && files.empty())
      report_.errors.push_back("could not list " + utf8_string(src));
    // Directory iteration has no fixed order. Sorting keeps the report and the numbering of
    // clashing names the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
  }

  // `src/parser.rs` and `src/parser/mod.rs` both give "parser". The crate's root files give an
  // empty name, so their targets carry just the item's name.
  std::string module_name(std::string_view shown) {
    const fs::path p = utf8_path(shown);
    std::string stem = utf8_string(p.stem());
    if (stem == "mod") stem = utf8_string(p.parent_path().filename());
    if (stem == "lib" || stem == "main") return "";
    return stem;
  }

  // For `src/parser.rs`, the item `HashMap` and the folder `doctests`, this gives
  // `doctests/parser_hash_map.rs`, then `doctests/parser_hash_map_2.rs` for the next block. With
  // neither module nor item the base is `crate`.
  std::string target_for(std::string_view shown, const std::string& item) {
    std::string base = module_name(shown);
    const std::string name = snake_case(item);
    if (!name.empty()) base += (base.empty() ? "" : "_") + name;
    if (base.empty()) base = "crate";
    std::string out = options_.out_dir;
    while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
    for (int n = 1;; ++n) {
      std::string rel = out.empty() ? std::string() : out + '/';
      rel += base;
      if (n > 1) rel += '_' + std::to_string(n);
      rel += ".rs";
      std::error_code ec;
      // Planned files are not on disk yet, so the names given out in this run are checked as well
      // as the existing files.
      if (!used_.count(rel) && !fs::exists(root_ / utf8_path(rel), ec)) {
        used_.insert(rel);
        return rel;
      }
    }
  }

  // An empty target is what marks a block as left in place; ExtractReport::text and commit both go
  // by it. Lines are counted from 0 inside and from 1 in the report.
  void refuse(const std::string& shown, std::size_t line, std::string reason) {
    report_.blocks.push_back({shown, line + 1, "", std::move(reason), false});
  }

  void plan_file(const std::string& shown) {
    FileWork w;
    w.shown = shown;
    w.path = root_ / utf8_path(shown);
    const std::optional<std::string> text = read_file(w.path);
    if (!text) {
      report_.errors.push_back("could not read " + shown);
      return;
    }
    w.lines = split_lines(*text);
    // A byte-order mark is not part of the first line's text.
    w.bom = !w.lines.empty() && w.lines[0].text.starts_with("\xEF\xBB\xBF");
    if (w.bom) w.lines[0].text.erase(0, 3);
    const Scan s = scan(w.lines);
    for (const auto& [line, reason] : s.refused) refuse(shown, line, reason);

    // A group: doc comment lines of one kind, with #[doc] attribute lines
    // between them, as rustdoc joins them for one item.
    std::size_t n = 0;
    while (n < s.lines.size()) {
      const LineKind kind = s.lines[n].kind;
      if (kind != LineKind::outer_doc && kind != LineKind::inner_doc) {
        ++n;
        continue;
      }
      std::size_t end = n;
      while (end < s.lines.size() &&
             (s.lines[end].kind == kind || s.lines[end].kind == LineKind::doc_attribute))
        ++end;
      while (end > n && s.lines[end - 1].kind == LineKind::doc_attribute) --end;
      // Attribute lines after the last comment line have been cut off, so the group starts and
      // ends with a comment line.
      plan_group(w, s, n, end, kind == LineKind::inner_doc);
      n = end;
    }
    work_.push_back(std::move(w));
  }

  void plan_group(FileWork& w, const Scan& s, std::size_t begin, std::size_t end,
                  bool inner) {
    // rustdoc takes the smallest indentation of the comment lines off each.
    std::size_t indent = std::string::npos;
    for (std::size_t n = begin; n < end; ++n) {
      const ScannedLine& l = s.lines[n];
      if (l.kind == LineKind::doc_attribute || blank(l.doc)) continue;
      std::size_t k = 0;
      while (k < l.doc.size() && is_space(l.doc[k])) ++k;
      // With ` a` and `   b` the smallest indentation is 1, leaving `a` and `  b`. Blank lines
      // were skipped above, or an empty `///` would bring it down to 0.
      indent = std::min(indent, k);
    }
    if (indent == std::string::npos) return;
    auto text_of = [&](std::size_t n) {
      const std::string& d = s.lines[n].doc;
      return blank(d) ? d : d.substr(std::min(indent, d.size()));
    };

    std::size_t n = begin;
    while (n < end) {
      if (s.lines[n].kind == LineKind::doc_attribute) {
        ++n;
        continue;
      }
      const std::optional<Fence> open = fence(text_of(n));
      if (!open) {
        ++n;
        continue;
      }
      // The closing fence is looked for before the language is judged, so that a fence shown
      // inside a text block is not taken for the start of a Rust one.
      std::size_t close = n + 1;
      bool attribute = false;
      for (; close < end; ++close) {
        if (s.lines[close].kind == LineKind::doc_attribute) {
          attribute = true;
          continue;
        }
        const std::optional<Fence> f = fence(text_of(close));
        // A closing fence has the same character, at least the opening length and no info string.
        // A block opened with four backticks can therefore hold a line of three.
        if (f && f->ch == open->ch && f->length >= open->length && f->info.empty()) break;
      }
      std::vector<std::string> words;
      const bool rust = rust_info(open->info, words);
      const std::size_t next = close < end ? close + 1 : end;
      if (!rust) {
        n = next;
        continue;
      }
      // Already in a file: the block's body is one #[doc] attribute.
      if (attribute && close == n + 2) {
        n = next;
        continue;
      }
      if (close >= end) {
        refuse(w.shown, n, "the block does not close within the comment");
        n = next;
        continue;
      }
      // The first reason that applies is the one reported. An empty block must stop here, because
      // commit takes the line ending from the first body line.
      if (attribute) {
        refuse(w.shown, n, "the block mixes comment lines and #[doc] attributes");
      } else if (open->indent > 0) {
        refuse(w.shown, n, "the fence is indented (it may sit in a list or a quote)");
      } else if (indent > 1) {
        refuse(w.shown, n,
               "the comment's lines are indented by more than one space, which rustdoc "
               "would take off the macro's lines differently");
      } else if (close == n + 1) {
        refuse(w.shown, n, "the block is empty");
      } else {
        plan_block(w, s, n, close, inner, words, text_of);
      }
      n = next;
    }
  }

  template <class TextOf>
  void plan_block(FileWork& w, const Scan& s, std::size_t open, std::size_t close,
                  bool inner, const std::vector<std::string>& words, TextOf text_of) {
    std::string block;
    std::vector<DocLine> want;
    for (std::size_t k = open + 1; k < close; ++k) {
      const std::string t = text_of(k);
      block += (k == open + 1 ? "" : "\n") + t;
      want.push_back(rustdoc_line(t));
    }
    auto file_of = [&](bool wrap) {
      std::string f;
      // The wrapper's markers stand on lines of their own, where rustfmt
      // leaves them.
      if (wrap) f += "//{\nfn main() {\n    //}\n";
      for (const DocLine& l : want) {
        // Empty lines get no indentation, so the wrapper adds no trailing spaces to them.
        if (wrap && !l.text.empty()) f += "    ";
        if (l.hidden) {
          // A hidden line is written with a trailing marker: `# use a::b;` becomes `use a::b; //`,
          // and a bare `#` becomes `//`.
          f += l.text.empty() ? "//" : l.text + " //";
        } else {
          f += l.text;
        }
        f += '\n';
      }
      if (wrap) f += "    //{\n}\n//}\n";
      // The engine drops the file's last line feed and rustdoc the
      // string's: a blank last line needs one more.
      if (!wrap && !want.empty() && !want.back().hidden && want.back().text.empty())
        f += '\n';
      return f;
    };

    // An inner comment documents the module or item around it, not what follows, so no name is
    // looked up and the target takes the module's name alone.
    const std::string item = inner ? "" : item_name(w.lines, close + 1);
    ExtractedBlock b{w.shown, open + 1, "", "", false};
    std::optional<std::string> contents;
    std::string reason;
    // With the wrapper first, where it is asked for and behaves the same.
    for (const bool wrap : {true, false}) {
      if (wrap && !(options_.main_wrapper && wrappable(want, words))) continue;
      const std::string f = file_of(wrap);
      std::vector<DocLine> expected = want;
      if (wrap) {
        // The body's hidden lines are indented with it.
        for (DocLine& l : expected)
          if (l.hidden && !l.text.empty()) l.text.insert(0, "    ");
        // The wrapper's three lines at each end must come back hidden: the marker lines as empty
        // text, and between them `fn main() {` or `}`. Visible lines are expected without the four
        // added spaces.
        expected.insert(expected.begin(),
                        {{true, ""}, {true, "fn main() {"}, {true, ""}});
        expected.insert(expected.end(), {{true, ""}, {true, "}"}, {true, ""}});
      }
      const std::optional<std::string> got = scratch_.expand(f, w.shown, reason);
      // A failed wrapped attempt is not final, as the plain form is tried next. If that fails too,
      // its reason replaces the earlier one in the report.
      if (!got) continue;
      const std::vector<DocLine> back = rustdoc_lines(*got);
      if (back != expected) {
        reason = mismatch(expected, back);
        continue;
      }
      contents = f;
      b.wrapped = wrap;
      break;
    }
    if (!contents) {
      refuse(w.shown, open, reason);
      return;
    }
    // The name is chosen once the block has passed, so a refused block does not use one up.
    b.target = target_for(w.shown, item);
    const std::string prefix = w.lines[open].text.substr(0, s.lines[open].prefix);
    Planned p;
    p.block = b;
    p.first = open + 1;
    p.last = close;
    p.replacement = prefix + (inner ? "#![doc = " : "#[doc = ") +
                    "include_doctest::include_doctest!(" + quote(b.target) + ")]";
    p.contents = std::move(*contents);
    w.planned.push_back(p);
    report_.blocks.push_back(b);
  }

  // All of a source file's new files, then the file itself; on any failure
  // the new files go again and the source stays as it was.
  void commit(FileWork& w) {
    if (w.planned.empty()) return;
    std::vector<fs::path> written;
    std::string failure;
    for (const Planned& p : w.planned) {
      const fs::path target = root_ / utf8_path(p.block.target);
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      // An error from creating the folders is not looked at on its own, because this write then
      // fails and reports the target.
      if (!write_new_file(target, p.contents)) {
        failure = "could not write " + p.block.target + " (it may exist)";
        break;
      }
      // Just the files this call has created are listed for removal. The target that failed may be
      // an existing file of the user's and must not be deleted.
      written.push_back(target);
    }
    if (failure.empty()) {
      std::string text = w.bom ? "\xEF\xBB\xBF" : "";
      std::size_t k = 0;
      for (const Planned& p : w.planned) {
        for (; k < p.first; ++k) text += w.lines[k].text + w.lines[k].ending;
        // The new line takes the ending of the first line it replaces, so a source with "\r\n"
        // endings keeps them.
        text += p.replacement + w.lines[p.first].ending;
        k = p.last;
      }
      for (; k < w.lines.size(); ++k) text += w.lines[k].text + w.lines[k].ending;
      // The temporary file sits beside the source, so the rename stays on one file system and puts
      // the complete text in place in one step.
      fs::path tmp = w.path;
      tmp += ".include-doctest-tmp";
      {
        // The inner scope closes the stream before the rename; Windows does not rename a file that
        // is still open this way.
        std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
        o << text;
        if (!o.flush()) failure = "could not write " + w.shown;
      }
      std::error_code ec;
      if (failure.empty()) fs::rename(tmp, w.path, ec);
      if (ec) failure = "could not replace " + w.shown + ": " + ec.message();
      if (!failure.empty()) fs::remove(tmp, ec);
    }
    if (failure.empty()) return;
    std::error_code ignored;
    for (const fs::path& p : written) fs::remove(p, ignored);
    report_.errors.push_back(failure + "; " + w.shown + " is unchanged");
    // The report has its own copies of the blocks, so they are changed here too. Clearing the
    // target makes them count as left in place.
    for (ExtractedBlock& b : report_.blocks) {
      if (b.source == w.shown && !b.target.empty()) {
        b.target.clear();
        b.reason = "not moved: " + failure;
      }
    }
  }

  const ExtractOptions& options_;
  fs::path root_;
  ExtractReport report_;
  std::vector<FileWork> work_;
  std::set<std::string> used_;
  // One scratch folder serves all blocks and goes away with the extractor.
  Scratch scratch_;
};

constexpr std::string_view extract_usage =
    "Usage: include-doctest extract [--manifest-dir DIR] [--out DIR] [--dry-run] "
    "[--main]\n"
    "                               [FILE...]\n";

constexpr std::string_view extract_help =
    "Moves a crate's inline doctests into files: each fenced Rust code block of a\n"
    "/// or //! comment (no language, rust, or only rustdoc's attributes such as\n"
    "ignore, no_run, should_panic, compile_fail, edition2021, E0308) gets a file,\n"
    "and its body lines become the macro call between the same fence lines:\n"
    "\n"
    "    /// ```\n"
    "    #[doc = include_doctest::include_doctest!(\"doctests/parse.rs\")]\n"
    "    /// ```\n"
    "\n"
    "(#![doc = ...] for //!). Hidden lines become marked lines (# x -> x //,\n"
    "# -> //), ## loses its escape, everything else is copied as written. Each\n"
    "file is expanded before anything is written, and a block whose expansion\n"
    "would not read as rustdoc reads the block is left in place and listed with\n"
    "the reason. No existing file is overwritten (a taken name gets _2, _3...),\n"
    "and a source file is rewritten only when every file for it was written.\n"
    "\n"
    "  FILE                a source file, relative to DIR (default: every .rs\n"
    "                      file under DIR/src)\n"
    "  --manifest-dir DIR  the crate's directory, where Cargo.toml is (default: .)\n"
    "  --out DIR           where the files go, relative to the manifest directory,\n"
    "                      as the macro's path is (default: doctests); files under\n"
    "                      examples/ are built by cargo as examples, so choose it\n"
    "                      only with --main and no compile_fail blocks\n"
    "  --dry-run           print the plan; write nothing\n"
    "  --main              where rustdoc would wrap the block in fn main and it\n"
    "                      runs the same, write the wrapper as hidden lines, so the\n"
    "                      file is a program that rustfmt and clippy accept\n"
    "\n"
    "The crate needs include-doctest as a dependency. Exit status: 0 when every\n"
    "file could be read and written (blocks left in place included), 1 otherwise,\n"
    "2 on a usage error.\n";

}  // namespace

std::string ExtractReport::text(bool dry_run) const {
  std::string out;
  std::size_t moved = 0;
  for (const ExtractedBlock& b : blocks) {
    out += b.source + ':' + std::to_string(b.line) + ": ";
    if (b.target.empty()) {
      out += "left in place: " + b.reason;
    } else {
      ++moved;
      out += (dry_run ? "would move to " : "moved to ") + b.target;
      if (b.wrapped) out += " (with fn main)";
    }
    out += '\n';
  }
  for (const std::string& e : errors) out += "error: " + e + '\n';
  // The total is split by the target: of three blocks with two targets, two count as moved and one
  // as left in place. Errors are not part of either count.
  out += std::to_string(moved) +
         (dry_run ? " blocks would move to files, " : " blocks moved to files, ") +
         std::to_string(blocks.size() - moved) + " left in place" +
         (dry_run ? " (dry run: nothing written)\n" : "\n");
  return out;
}

ExtractReport extract(const ExtractOptions& options) { return Extractor(options).run(); }

// Parsing starts at argv[1]. The texts are handed back in `out` and `err` rather than printed, and
// the return value is the exit status.
int extract_command(int argc, char** argv, std::string& out, std::string& err) {
  ExtractOptions options;
  bool options_done = false;
  auto usage_error = [&](const std::string& problem) {
    err = "error: " + problem + "\n\n" + std::string(extract_usage) +
          "\nFor more information, try 'include-doctest extract --help'.\n";
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // After `--` each argument is a file, even one that starts with a dash.
    if (options_done || !a.starts_with('-')) {
      options.files.emplace_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "-h" || a == "--help") {
      // Help ends the parsing at once: later arguments are not looked at, but a usage error before
      // it has already returned.
      out = std::string(extract_usage) + '\n' + std::string(extract_help);
      return 0;
    } else if (a == "--dry-run") {
      options.dry_run = true;
    } else if (a == "--main") {
      options.main_wrapper = true;
    } else {
      // The name is checked before a value is taken, so an unknown option is reported as unknown
      // and not as lacking a value. `--dry-run=1` also ends up here and is refused.
      const std::string_view name = option_name(a);
      if (name != "--out" && name != "--manifest-dir")
        return usage_error("unknown option '" + std::string(a) + "'");
      // For `--out DIR` this moves `i` on to DIR, so the loop does not read it again as a file.
      // `--out=DIR` leaves `i` alone.
      const std::optional<std::string_view> value = option_value(a, argc, argv, i);
      if (!value) return usage_error(std::string(name) + " needs a value");
      (name == "--out" ? options.out_dir : options.manifest_dir) = std::string(*value);
    }
  }
  // Catches `--out=`, which does give a value, but an empty one.
  if (options.out_dir.empty()) return usage_error("--out needs a directory");
  const ExtractReport report = extract(options);
  out = report.text(options.dry_run);
  // Blocks left in place do not count as failure; files that could not be listed, read or written
  // do.
  return report.errors.empty() ? 0 : 1;
}

}  // namespace include_doctest::tool
