#include "feedprobe/common/request_headers.h"

#include "feedprobe/common/configuration.h"

namespace feedprobe {
namespace {

// A header name is an HTTP token: visible characters other than separators.
bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
                                      std::string_view::npos)
      return false;
  }
  return true;
}

}  // namespace

RequestHeaders ReadRequestHeaders(const std::string& config_path) {
  RequestHeaders headers;
  for (int number = 1;; ++number) {
    std::string line =
        ConfigString(config_path, ("RequestHeader" + std::to_string(number)).c_str(), "",
                     kRequestHeaderReadSize);
    if (line.empty()) break;
    size_t colon = line.find(':');
    std::string why;
    if (line.find_first_of("\r\n") != std::string::npos) {
      why = "holds a line break";
    } else if (colon == std::string::npos) {
      why = "has no ':' between a header name and its value";
    } else if (!IsHeaderName(line.substr(0, colon))) {
      why = "does not start with a header name before ':'";
    } else if (line.size() >= static_cast<size_t>(kRequestHeaderReadSize) - 1) {
      why = "is longer than " + std::to_string(kRequestHeaderReadSize - 2) + " characters";
    }
    if (!why.empty()) {
      headers.lines.clear();
      headers.error = "The configuration key RequestHeader" + std::to_string(number) + " " + why +
                      "; it must be a \"Name: value\" line (the value is not shown here)";
      return headers;
    }
    headers.lines.push_back(std::move(line));
  }
  return headers;
}

}  // namespace feedprobe
