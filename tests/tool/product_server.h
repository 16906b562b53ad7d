// What the tests of shipped monitor types against real products share: reading the product's
// own documents from 127.0.0.1 (to compare with what the host shows) and the values of
// `feedprobe-host watch` in its CSV form.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "tool/host_tool.h"

namespace testing_support {

// The body of a 200 answer to GET target from 127.0.0.1:port; nothing otherwise.
std::optional<std::string> GetDocument(int port, const std::string& target,
                                       const httplib::Headers& headers = {});

// Asks for the document until the product answers 200; false after the limit or when the
// product ended.
bool WaitForDocument(ChildProcess& product, int port, const std::string& target,
                     const httplib::Headers& headers, std::chrono::seconds limit);

// Calls read every 100 ms until what it returns is wanted or the limit passes; the last text
// read, wanted or not.
std::string ReadUntil(const std::function<std::string()>& read,
                      const std::function<bool(const std::string&)>& wanted, std::chrono::seconds limit);

// `feedprobe-host -m type args...` with a login.
ProgramResult RunTypeWithLogin(const std::string& type, const std::vector<std::string>& args,
                               const std::string& user, const std::string& password);

// One line of `watch`'s CSV output.
struct WatchedValue {
  int round = 0;
  std::string path;
  std::string state;
  std::string value;
};

// The lines of `watch`'s CSV output after its header.
std::vector<WatchedValue> ParseWatchOutput(const std::string& out);

// The text of the element reached by opening, one after the other, the start tags that begin
// with each of `tags` (such as {"source mount=\"/live.mp3\"", "listeners"}); nothing when one
// is missing. Enough for the flat status documents of the products, no XML parser.
std::optional<std::string> ElementText(const std::string& xml, const std::vector<std::string>& tags);

// The header of a Basic login.
httplib::Headers BasicLogin(const std::string& user, const std::string& password);
// `feedprobe-host -m <type> args...` with the staged installation.
ProgramResult RunType(const std::string& type, const std::vector<std::string>& args);

// Expects `check` of the type against the address to be clean and its normalised list to mark
// the counters named in `grows` type="counter" and those in `gauges` not; the normalised list.
std::string ExpectCleanCheck(const std::string& type, const std::string& address,
                             const std::vector<std::string>& grows, const std::vector<std::string>& gauges);

// The value as a number; nothing when it is not wholly one.
std::optional<double> Number(const std::string& text);

}  // namespace testing_support
