// The README's configuration tables and the keys the plug-in reads are the same set: the keys
// are taken from the README's tables and from the plug-in's sources at test time, so neither
// list is kept by hand. A key is read by a call whose name holds "Config" or ends in "Key"
// (ConfigString, ConfigInt, LoadConfiguredDocument, ReadUrlKey, ...) with the key as its first
// name-like text literal; a literal followed by "%d" or by "+ number" is a numbered key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tool/readme.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// The text of a file without its // comments.
std::string CodeWithoutComments(const std::string& path) {
  std::string code;
  std::istringstream in(ReadTextFile(path));
  for (std::string line; std::getline(in, line);) {
    size_t comment = line.find("//");
    code += (comment == std::string::npos ? line : line.substr(0, comment)) + "\n";
  }
  return code;
}

// The argument text of the call whose "(" is at open.
std::string CallArguments(const std::string& code, size_t open) {
  int depth = 0;
  for (size_t i = open; i < code.size(); ++i) {
    if (code[i] == '(') ++depth;
    if (code[i] == ')' && --depth == 0) return code.substr(open + 1, i - open - 1);
  }
  return code.substr(open + 1);
}

std::set<std::string> KeysTheCodeReads() {
  static const std::regex call(R"(\b(\w*Config\w*|\w*Key)\s*\()");
  static const std::regex literal(R"re("([A-Za-z_][A-Za-z0-9_]*(%d)?)"(\s*\+)?)re");
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(SourcePath("xmlmonitors/feedprobe"))) {
    std::string path = entry.path().string();
    if (entry.path().extension() != ".cc" || path.ends_with("_test.cc")) continue;
    std::string code = CodeWithoutComments(path);
    for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) {
      std::string arguments = CallArguments(code, it->position(0) + it->length(0) - 1);
      std::smatch key;
      if (!std::regex_search(arguments, key, literal)) continue;
      std::string name = key[1];
      keys.insert(KeyPattern(key[3].matched ? name + "%d" : name));
    }
  }
  return keys;
}

std::vector<std::string> Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> only_in_a;
  for (const std::string& key : a) {
    if (!b.contains(key)) only_in_a.push_back(key);
  }
  return only_in_a;
}

TEST(Readme, KeyTablesNameExactlyTheKeysThePluginReads) {
  std::set<std::string> code = KeysTheCodeReads();
  std::set<std::string> readme = ReadmeConfigurationKeys();
  // Both sides must have been found, or an empty comparison would pass.
  ASSERT_THAT(code, testing::IsSupersetOf({"MetricListXSL", "DefaultPort", "JVM_ARG<n>",
                                            "ClientCertificate<n>", "MetricRequestURL"}));
  ASSERT_THAT(readme, testing::IsSupersetOf({"MetricListXSL", "DefaultPort"}));
  EXPECT_THAT(Difference(code, readme), testing::IsEmpty())
      << "keys the plug-in reads that no table of README.md documents";
  EXPECT_THAT(Difference(readme, code), testing::IsEmpty())
      << "keys README.md documents that nothing reads";
}

}  // namespace
}  // namespace testing_support
