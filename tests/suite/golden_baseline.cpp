/*
 * Compares a text byte for byte with a baseline file and, when they differ, builds the explanation
 * a failing test prints. hold_against_baseline either overwrites the baseline, when approving, or
 * reads it and passes both texts to unified_diff. There the texts are split into lines, edits()
 * aligns them and hunks() groups the changes under @@ headers. first_difference() works on the
 * whole texts instead, so it also serves when there are too many lines to align.
 */
#include "tests/suite/golden_baseline.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace nerb::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kContext = 3;
// Beyond this many line pairs the diff is not worked out; the first difference is shown.
constexpr std::size_t kMostPairs = 16u << 20;

// The views borrow from the text given to split(), which must outlive them. `ends_with_break`
// keeps what splitting drops: "a" and "a\n" both give the single line "a".
struct Lines {
  std::vector<std::string_view> lines;
  bool ends_with_break = true;
};

// A break ends a line rather than starting another: "a\n\n" gives "a" and an empty line, and an
// empty text gives no lines and counts as ending with a break.
Lines split(std::string_view text) {
  Lines split;
  split.ends_with_break = text.empty() || text.back() == '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      split.lines.push_back(text.substr(start));
      break;
    }
    split.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return split;
}

// A line break as \n and the other control characters (C0, DEL, and C1 as UTF-8 writes them)
// as \xNN; everything else as it is.
std::string shown(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    // A C1 control is c2 followed by 80 to 9f. The length test comes before the look at the next
    // byte, so a c2 at the end of the view reads nothing beyond it.
    const bool c1 = byte == 0xc2 && i + 1 < line.size() &&
                    static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(line[i + 1]) <= 0x9f;
    if (byte == '\n') {
      out += "\\n";
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7f || c1) {
      const int count = c1 ? 2 : 1;
      for (int k = 0; k < count; ++k) {
        const auto b = static_cast<unsigned char>(line[i + static_cast<std::size_t>(k)]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xf];
      }
      // The loop's own step covers one byte; this skips the second byte of a C1 pair, already
      // written above.
      i += static_cast<std::size_t>(count - 1);
    } else {
      out += line[i];
    }
  }
  return out;
}

// Both indices are set whatever the kind: a '+' also carries the next old line's index, a '-' the
// next new one's. The @@ header relies on this when a hunk opens with a change.
struct Edit {
  char kind;           // ' ', '-' or '+'
  std::size_t old_at;  // the line's index in the expected text (for ' ' and '-')
  std::size_t new_at;  // and in the actual one (for ' ' and '+')
};

// The shortest edit from `a` to `b`, by the longest common subsequence of their lines.
std::vector<Edit> edits(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // Cell (i, j) holds the length of the longest common subsequence of a from i on and b from j on.
  // The extra row and column stay 0 and stand for a side that is used up.
  std::vector<std::uint32_t> common((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return common[i * (m + 1) + j];
  };
  // Filled from the end backwards, since a cell needs its neighbours at i + 1 and j + 1.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<Edit> script;
  std::size_t i = 0;
  std::size_t j = 0;
  // Walks forward, dropping the line whose loss keeps the longer common rest. A tie goes to '-',
  // so a replaced line shows its old form first. Testing j == m before the comparison keeps at(i,
  // j + 1) inside the row.
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      script.push_back({' ', i++, j++});
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      script.push_back({'-', i++, j});
    } else {
      script.push_back({'+', i, j++});
    }
  }
  return script;
}

// `first` counts from 0: (1, 7) gives "2,7", (4, 1) gives "5" because a count of one is left out,
// and (0, 0), for an empty side, gives "0,0".
std::string range(std::size_t first, std::size_t count) {
  // As diff writes it: a hunk that holds no line of a side names the line before it.
  const std::size_t start = count == 0 ? first : first + 1;
  // Appended piece by piece: "literal" + string trips a false -Wrestrict in g++ 12.
  std::string text = std::to_string(start);
  if (count != 1) {
    text += ',';
    text += std::to_string(count);
  }
  return text;
}

std::string hunks(const Lines& a, const Lines& b) {
  const std::vector<Edit> script = edits(a.lines, b.lines);
  std::vector<std::size_t> changes;
  for (std::size_t e = 0; e < script.size(); ++e) {
    if (script[e].kind != ' ') changes.push_back(e);
  }
  std::string out;
  for (std::size_t c = 0; c < changes.size();) {
    // One hunk: the changes no more than twice the context apart, and the context around.
    std::size_t last = c;
    // Changes 7 entries apart have 6 unchanged lines between them, exactly the context of both, so
    // they share a hunk; 8 apart starts a new one.
    while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= 2 * kContext + 1) {
      ++last;
    }
    // Compared before subtracting because the type is unsigned: 2 - 3 would wrap around instead of
    // stopping at 0.
    const std::size_t begin = changes[c] > kContext ? changes[c] - kContext : 0;
    const std::size_t end = std::min(script.size(), changes[last] + 1 + kContext);
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    for (std::size_t e = begin; e < end; ++e) {
      old_count += script[e].kind != '+';
      new_count += script[e].kind != '-';
    }
    out += "@@ -" + range(script[begin].old_at, old_count) + " +" +
           range(script[begin].new_at, new_count) + " @@\n";
    for (std::size_t e = begin; e < end; ++e) {
      const Edit& edit = script[e];
      const bool from_old = edit.kind != '+';
      const Lines& side = from_old ? a : b;
      const std::size_t index = from_old ? edit.old_at : edit.new_at;
      out += edit.kind + shown(side.lines[index]) + "\n";
      if (index + 1 == side.lines.size() && !side.ends_with_break) {
        out += "\\ No newline at end of file\n";
      }
    }
    c = last + 1;
  }
  return out;
}

// Where the texts first differ, with a little of each side around it.
std::string first_difference(const std::string& expected, const std::string& actual) {
  // This form stops at the shorter text's end, so when one text is a prefix of the other the
  // offset is the shorter length.
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const auto offset = static_cast<std::size_t>(mismatch.first - expected.begin());
  const std::size_t line =
      static_cast<std::size_t>(std::count(
          expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) +
      1;
  // Looks for the break before the offset, so a difference at a line break belongs to the line it
  // ends. For "1\n2\n" against "1\nx\n" the offset is 2, the break is at 1 and the column is 2 - 2
  // + 1 = 1. Columns count bytes.
  const std::size_t line_start = expected.rfind('\n', offset == 0 ? 0 : offset - 1);
  const std::size_t column =
      offset - (line_start == std::string::npos || offset == 0 ? 0 : line_start + 1) + 1;
  constexpr std::size_t kAround = 40;
  const std::size_t from = offset > kAround ? offset - kAround : 0;
  const auto excerpt = [&](const std::string& text) {
    std::string quoted = "\"";
    quoted += shown(std::string_view(text).substr(std::min(from, text.size()), 2 * kAround));
    quoted += '"';
    return quoted;
  };
  return "first difference: line " + std::to_string(line) + ", column " + std::to_string(column) +
         " (byte " + std::to_string(offset) + ")\n  baseline: " + excerpt(expected) +
         "\n  actual:   " + excerpt(actual) + "\n";
}

// Errors in making the folder are ignored because a folder that is really missing makes the open
// fail, which the result reports.
bool write_whole(const fs::path& path, const std::string& text) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  return static_cast<bool>(file);
}

}  // namespace

std::string unified_diff(const std::string& expected, const std::string& actual,
                         const std::string& expected_name, const std::string& actual_name) {
  if (expected == actual) return {};
  const Lines a = split(expected);
  const Lines b = split(actual);
  std::string out = "--- " + expected_name + "\n+++ " + actual_name + "\n";
  // The + 1s match the table edits() allocates. At four bytes a cell the limit is 64 MiB: two
  // texts of 4095 lines just fit.
  if (static_cast<std::uint64_t>(a.lines.size() + 1) * (b.lines.size() + 1) > kMostPairs) {
    return out + "(too many lines to work out a diff)\n" + first_difference(expected, actual);
  }
  return out + hunks(a, b) + first_difference(expected, actual);
}

bool approving_baselines() {
  const char* const value = std::getenv("NERB_APPROVE_GOLDEN");
  return value != nullptr && std::string_view(value) == "1";
}

// An empty optional means the test may pass; a string is the failure text, also when approving
// could not write the baseline.
std::optional<std::string> hold_against_baseline(const std::string& actual,
                                                 const fs::path& baseline,
                                                 const fs::path& actual_copy) {
  if (approving_baselines()) {
    if (!write_whole(baseline, actual)) return "cannot write the baseline " + baseline.string();
    return std::nullopt;
  }
  std::ifstream file(baseline, std::ios::binary);
  std::string expected;
  if (file) {
    std::ostringstream bytes;
    // Reading through the buffer leaves the state of `file` alone, so an existing but empty
    // baseline is still told apart from a missing one below.
    bytes << file.rdbuf();
    expected = bytes.str();
    if (expected == actual) {
      // A copy left by an earlier run that differed would only mislead.
      std::error_code ignored;
      fs::remove(actual_copy, ignored);
      return std::nullopt;
    }
  }
  const bool copied = write_whole(actual_copy, actual);
  std::string explanation = file ? "the report differs from its baseline " + baseline.string() +
                                       "\n" +
                                       unified_diff(expected, actual, baseline.string(),
                                                    copied ? actual_copy.string() : "this run")
                                 : "there is no baseline " + baseline.string() + "\n";
  explanation +=
      "if the new text is right, approve it: scripts/approve-golden.sh BUILD_DIR (or run this "
      "test with NERB_APPROVE_GOLDEN=1) and commit the changed baselines\n";
  return explanation;
}

}  // namespace nerb::test
