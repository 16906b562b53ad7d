/*
 * Reads README.md from the source folder at test time and turns it into data: a whitespace-folded
 * copy for sentence lookups, the body rows of pipe tables, the indented code blocks of one section
 * and the configuration key names. Each reader opens the file again on every call.
 * ReadmeConfigurationKeys builds on ReadmeTableRows, which splits each row with Cells. It then
 * maps each key through KeyPattern, so that numbered keys compare as one.
 */
#include "tool/readme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace testing_support {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  // Only spaces are trimmed; a tab or '\r' stays in the cell.
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// "| a | b\|c |" gives {"a", "b\|c"}: an escaped bar stays inside its cell.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  // Starts after the leading bar, and a cell is kept only when a bar closes it. "| a | b"
  // therefore gives only {"a"}: text after the last bar is dropped.
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      // The escape is kept as written, backslash included.
      cell += "\\|";
      ++i;
    } else if (row[i] == '|') {
      cells.push_back(Trimmed(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

}  // namespace

std::string SourcePath(const std::string& relative) {
  return std::string(FEEDPROBE_SOURCE_DIR) + "/" + relative;
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FoldedReadme() {
  std::string folded;
  for (char c : ReadTextFile(SourcePath("README.md"))) {
    bool blank = c == ' ' || c == '\n';
    // Runs of spaces and newlines become one blank and leading ones are dropped, so "a\n  b"
    // becomes "a b". Tabs and '\r' are copied unchanged.
    if (blank && (folded.empty() || folded.back() == ' ')) continue;
    folded += blank ? ' ' : c;
  }
  return folded;
}

std::vector<std::vector<std::string>> ReadmeTableRows(const std::string& first_header) {
  std::vector<std::vector<std::string>> rows;
  bool inside = false;  // in a table
  bool wanted = false;  // in a table with that first header
  for (const std::string& line : Lines(ReadTextFile(SourcePath("README.md")))) {
    // Any line that does not start with a bar ends the current table, so the next bar line is read
    // as a new header.
    if (line.empty() || line.front() != '|') {
      inside = false;
      continue;
    }
    std::vector<std::string> cells = Cells(line);
    if (cells.empty()) continue;
    if (!inside) {
      inside = true;
      // The header row decides, for the whole table, whether its rows are taken.
      wanted = cells.front() == first_header;
      continue;
    }
    // The separator row below the header.
    if (!wanted || cells.front().find_first_not_of("-: ") == std::string::npos) continue;
    rows.push_back(cells);
  }
  return rows;
}

std::vector<std::string> ReadmeCodeBlocks(const std::string& heading) {
  std::vector<std::string> blocks;
  std::string block;
  bool inside = false;
  bool previous_blank = true;
  for (const std::string& line : Lines(ReadTextFile(SourcePath("README.md")))) {
    // Once inside the section, any heading line ends it, a subheading included. The heading must
    // match the whole line.
    if (!line.empty() && line.front() == '#') {
      if (inside) break;
      inside = line == heading;
      continue;
    }
    if (!inside) continue;
    bool code = line.rfind("    ", 0) == 0;
    // An indented line opens a block only after a blank line, or at the section's start. Once a
    // block is open, later indented lines join it. A non-blank unindented line closes the block. A
    // blank line inside a block neither joins it nor closes it.
    if (code && (previous_blank || !block.empty())) {
      block += line.substr(4) + "\n";
    } else if (!line.empty()) {
      if (!block.empty()) blocks.push_back(block);
      block.clear();
    }
    previous_blank = line.empty();
  }
  if (!block.empty()) blocks.push_back(block);
  return blocks;
}

// "JVM_ARG1" and "JVM_ARG%d" both stand for the numbered key "JVM_ARG<n>".
std::string KeyPattern(std::string key) {
  // "JVM_ARG%d" becomes "JVM_ARG<n>". The size check requires at least one character before "%d".
  if (key.size() > 2 && key.compare(key.size() - 2, 2, "%d") == 0) {
    return key.substr(0, key.size() - 2) + "<n>";
  }
  // Trailing digits are replaced, so "JVM_ARG12" gives "JVM_ARG<n>". An all-digit key has npos
  // here, which wraps to 0, so it becomes "<n>".
  size_t digits = key.find_last_not_of("0123456789");
  if (digits + 1 < key.size()) return key.substr(0, digits + 1) + "<n>";
  return key;
}

std::set<std::string> ReadmeConfigurationKeys() {
  std::set<std::string> keys;
  for (const std::vector<std::string>& row : ReadmeTableRows("Key")) {
    // Only backquoted names count. A first cell "`JVM_ARG1`, `JVM_ARG2`" adds the one pattern
    // "JVM_ARG<n>" to the set, and plain text in the cell is ignored.
    static const std::regex name("`([A-Za-z_][A-Za-z0-9_]*)`");
    const std::string& cell = row.front();
    for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) {
      keys.insert(KeyPattern((*it)[1]));
    }
  }
  return keys;
}

}  // namespace testing_support
