/*
 * Splits a command line into arguments by the Windows quoting rules. Blanks and tabs outside
 * quotes end an argument, a quote turns quoting on or off, and backslashes count as escapes only
 * before a quote.
 */
#include "platform/os/process.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false, quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
      ++i;
      continue;
    }
    in_argument = true;
    if (c == '\\') {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
      if (i < line.size() && line[i] == '"') {
        // An even run of backslashes before a quote is halved, and the quote then turns quoting on
        // or off. An odd run also makes the quote literal, so a\\\"b gives a\"b.
        current.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      // Inside quotes, a doubled quote is one literal quote and quoting stays on.
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    current += c;
    ++i;
  }
  if (in_argument) arguments.push_back(current);
  return arguments;
}

}  // namespace platform
