// README.md as test data: its tables and code blocks, read at test time so that the tests break
// when the README and the program drift apart.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace testing_support {

// A path below the project's source folder.
std::string SourcePath(const std::string& relative);

// The whole text of a file; the test fails when it cannot be read.
std::string ReadTextFile(const std::string& path);

// The README's text with its line breaks and indentation folded into single blanks, so that
// a sentence can be looked up whatever its wrapping.
std::string FoldedReadme();

// The cells of every body row of the README's tables whose first header cell is `first_header`.
std::vector<std::vector<std::string>> ReadmeTableRows(const std::string& first_header);

// The indented code blocks (four spaces) of the README's section with that heading line, each
// without its indentation, in order.
std::vector<std::string> ReadmeCodeBlocks(const std::string& heading);

// A configuration key as both sides name it: a numbered key ("JVM_ARG1", "JVM_ARG%d") becomes
// "JVM_ARG<n>".
std::string KeyPattern(std::string key);

// The keys in the first column of the README's "| Key |" tables, as KeyPattern gives them.
std::set<std::string> ReadmeConfigurationKeys();

}  // namespace testing_support
