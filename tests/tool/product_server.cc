#include "tool/product_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "tool/host_tool.h"

namespace testing_support {
namespace {

// The fields of one CSV line; a field in quotation marks may hold commas and "" for ".
std::vector<std::string> CsvFields(const std::string& line) {
  // Starts with one empty field, so an empty line gives one empty field and each unquoted comma
  // opens the next field. Quotation marks themselves are dropped: a,"b,""c""",d gives a | b,"c" |
  // d.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t at = 0; at < line.size(); ++at) {
    char c = line[at];
    // Inside quotes a doubled quotation mark is one literal mark, and the index skips its second
    // half.
    if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"') {
      fields.back() += '"';
      ++at;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::optional<std::string> GetDocument(int port, const std::string& target,
                                       const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port);
  // The short connect timeout keeps each poll of WaitForDocument quick while the product is not
  // listening yet.
  client.set_connection_timeout(std::chrono::seconds(1));
  client.set_read_timeout(std::chrono::seconds(10));
  httplib::Result response = client.Get(target, headers);
  // A failed connection and any non-200 status both yield nothing, so callers cannot tell them
  // apart.
  if (!response || response->status != 200) return std::nullopt;
  return response->body;
}

bool WaitForDocument(ChildProcess& product, int port, const std::string& target,
                     const httplib::Headers& headers, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // A zero wait only checks whether the product has ended. An ended product cannot answer, so
    // the loop gives up at once instead of running to the limit.
    if (product.Wait(std::chrono::milliseconds(0))) return false;
    if (GetDocument(port, target, headers)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string ReadUntil(const std::function<std::string()>& read,
                      const std::function<bool(const std::string&)>& wanted, std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // Reads once before checking the deadline, so even a zero limit returns one read.
  std::string text = read();
  while (!wanted(text) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    text = read();
  }
  return text;
}

ProgramResult RunTypeWithLogin(const std::string& type, const std::vector<std::string>& args,
                               const std::string& user, const std::string& password) {
  std::vector<std::string> all = args;
  // The login options go after the caller's arguments.
  all.insert(all.end(), {"--user", user, "--password", password});
  return RunType(type, all);
}

std::vector<WatchedValue> ParseWatchOutput(const std::string& out) {
  std::vector<WatchedValue> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Skips the header line, which begins with "round,".
    if (line.rfind("round,", 0) == 0) continue;
    std::vector<std::string> fields = CsvFields(line);
    if (fields.size() < 5) continue;
    // Field 1 is not kept: fields 0, 2, 3 and 4 fill round, path, state and value. atoi gives 0
    // for a round that is not a number.
    values.push_back({std::atoi(fields[0].c_str()), fields[2], fields[3], fields[4]});
  }
  return values;
}

std::optional<std::string> ElementText(const std::string& xml, const std::vector<std::string>& tags) {
  size_t at = 0;
  for (const std::string& tag : tags) {
    // Finds the next "<tag" at or after the current place whose next character is '>' or a blank,
    // so "<source" does not match "<sources". Each tag is searched after the previous tag's start
    // tag, which follows the nesting.
    for (at = xml.find("<" + tag, at); at != std::string::npos; at = xml.find("<" + tag, at + 1)) {
      // At the end of the text there is no next character, so '\0' is used and the candidate is
      // rejected.
      char after = xml.size() > at + 1 + tag.size() ? xml[at + 1 + tag.size()] : '\0';
      if (after == '>' || after == ' ') break;
    }
    if (at == std::string::npos) return std::nullopt;
    at = xml.find('>', at);
    if (at == std::string::npos) return std::nullopt;
    ++at;
  }
  // The text runs up to the next '<': <listeners>12</listeners> gives "12". An element with
  // children yields only the text before its first child.
  size_t end = xml.find('<', at);
  if (end == std::string::npos) return std::nullopt;
  return xml.substr(at, end - at);
}

httplib::Headers BasicLogin(const std::string& user, const std::string& password) {
  return {httplib::make_basic_authentication_header(user, password)};
}

ProgramResult RunType(const std::string& type, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-m", type};
  all.insert(all.end(), args.begin(), args.end());
  return RunHostTool(all);
}

std::string ExpectCleanCheck(const std::string& type, const std::string& address,
                             const std::vector<std::string>& grows, const std::vector<std::string>& gauges) {
  // The plain check must exit 0 and say "no problems found". The normalised run then tells the
  // kinds apart: type="counter" right after the name marks a growing counter, and desc= right
  // after it marks a gauge.
  ProgramResult check = RunType(type, {"check", address});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, ::testing::HasSubstr("no problems found"));
  ProgramResult normalised = RunType(type, {"check", address, "--normalised"});
  for (const std::string& name : grows)
    EXPECT_THAT(normalised.out, ::testing::HasSubstr("<counter name=\"" + name + "\" type=\"counter\""));
  for (const std::string& name : gauges)
    EXPECT_THAT(normalised.out, ::testing::HasSubstr("<counter name=\"" + name + "\" desc="));
  return normalised.out;
}

std::optional<double> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  // strtod must consume the whole text: "12" gives 12, "1e3" gives 1000 and "12 ms" gives nothing.
  // Leading whitespace is accepted by strtod.
  if (*end != '\0') return std::nullopt;
  return number;
}

}  // namespace testing_support
