// The extra header lines of a monitor type (RequestHeader1, RequestHeader2, ...: "Name: value",
// API keys and bearer tokens), sent with every request of the type. Their values are secrets:
// no failure text and no trace line carries them.
#pragma once

#include <string>
#include <vector>

namespace feedprobe {

// Longest value read for one header line; a longer one is refused rather than cut.
inline constexpr int kRequestHeaderReadSize = 8192;

struct RequestHeaders {
  std::vector<std::string> lines;  // "Name: value", in key order
  std::string error;               // why a line is refused, naming its key, never its value
};

// The numbered keys of the monitor's section in the configuration file at path, up to the first
// missing or empty one. A line without a header name before ':' or with a line break is
// refused, and so are all the lines then.
RequestHeaders ReadRequestHeaders(const std::string& config_path);

}  // namespace feedprobe
