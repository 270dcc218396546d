// include-doctest - deterministic input files for the benchmarks

#include "generate.hpp"

#include <fcntl.h>   // open
#include <unistd.h>  // write, close

#include <array>
#include <cerrno>

namespace include_doctest::bench {
namespace {

// splitmix64: tiny, fast and good enough to shape text; the standard
// engines' distributions are not guaranteed to match across libraries.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // In [0, n).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // True with probability `percent` / 100.
  bool chance(std::size_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 40> words = {
    "let",      "mut",      "fn",
    "pub",      "impl",     "self",
    "Self",     "match",    "if",
    "else",     "for",      "in",
    "return",   "Some",     "None",
    "Ok",       "Err",      "usize",
    "u32",      "String",   "Vec",
    "&str",     "value",    "index",
    "len()",    "iter()",   "map(|x| x + 1)",
    "unwrap()", "as_ref()", "->",
    "=>",       "=",        "==",
    "+",        "{",        "}",
    "(",        ");",       "[0]",
    "::new()"};

// Real code puts non-ASCII text in comments and string literals.
constexpr std::array<std::string_view, 8> unicode = {
    "// café au lait",   "// ≤ 1 µs per line",   "\"naïve façade\"",
    "// résumé — draft", "\"日本語のテキスト\"", "// ключ → значение",
    "\"Ελληνικά\"",      "// emoji 🦀 crab"};

constexpr std::array<std::string_view, 6> openers = {"fn main() {",
                                                     "impl Stack {",
                                                     "for item in items {",
                                                     "match value {",
                                                     "if let Some(x) = head {",
                                                     "pub struct Point {"};

// Appends words up to `target` bytes (never over `limit`), never ending in
// "//" so that only the hidden lines carry the marker.
void fill(std::string& out, std::size_t target, std::size_t limit, Rng& rng) {
  const std::size_t start = out.size();
  while (out.size() - start < target) {
    const std::string_view w = words[rng.below(words.size())];
    const std::size_t sep = out.size() == start ? 0 : 1;
    if (out.size() - start + sep + w.size() > limit) break;
    if (sep != 0) out += ' ';
    out += w;
  }
}

// Lines stay within 100 bytes.
void append_if_room(std::string& line, std::string_view tail) {
  if (line.size() + tail.size() <= 100) line += tail;
}

}  // namespace

std::string rust_like(std::size_t bytes, std::uint64_t seed) {
  Rng rng(seed);
  std::string out;
  out.reserve(bytes + 128);
  std::size_t depth = 0;
  bool tabs = false;      // this stretch of code is indented with tabs
  std::size_t block = 0;  // lines left in the open hidden block
  std::string line;
  while (out.size() < bytes) {
    line.clear();
    const std::size_t roll = rng.below(1000);
    if (block == 0 && roll < 8) {
      // A hidden block of setup code.
      block = 2 + rng.below(6);
      line.append(depth * 4, ' ');
      line += "//{";
    } else if (block == 1) {
      block = 0;
      line.append(depth * 4, ' ');
      line += "//}";
    } else if (roll < 110) {
      // A blank line, now and then with stray trailing blanks.
      if (rng.chance(10)) line += rng.chance(50) ? "    " : "\t";
    } else {
      if (block > 0) --block;
      const bool closes = roll < 165 && depth > 0;
      if (closes) {
        --depth;
      } else if (tabs ? rng.chance(3) : rng.below(1000) < 3) {
        // Tab-indented stretches are rarer and shorter than spaced ones.
        tabs = !tabs;
      }
      const std::size_t indent = tabs ? depth : depth * 4;
      line.append(indent, tabs ? '\t' : ' ');
      const std::size_t room = 100 - indent;
      if (closes) {
        line += '}';
      } else if (roll >= 165 && roll < 220 && depth < 6) {
        line += openers[rng.below(openers.size())];
        ++depth;
      } else if (roll >= 220 && roll < 240) {
        line += unicode[rng.below(unicode.size())];
      } else {
        // Mostly short lines, some long ones: the mean lands near 35.
        const std::size_t target =
            rng.chance(8) ? 40 + rng.below(room - 40) : 6 + rng.below(20) + rng.below(20);
        fill(line, target, room, rng);
        if (rng.chance(1)) append_if_room(line, " // ok é");
      }
      if (block == 0 && rng.chance(8)) append_if_room(line, " //");
    }
    if (out.size() + line.size() + 1 > bytes) break;
    out += line;
    out += '\n';
  }
  // Pad the tail with blank lines so that the size is exact.
  out.append(bytes - out.size(), '\n');
  return out;
}

std::string single_line(std::size_t bytes, std::uint64_t seed) {
  Rng rng(seed);
  std::string out;
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    out += words[rng.below(words.size())];
    out += ' ';
  }
  out.resize(bytes);  // the words are ASCII, so any cut is valid UTF-8
  return out;
}

std::string empty_lines(std::size_t count) { return std::string(count, '\n'); }

bool write_file(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

}  // namespace include_doctest::bench
