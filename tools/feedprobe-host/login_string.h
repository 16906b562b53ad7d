// Reading a login string as the plug-in writes it (GetUserDataStr), so that --login can stand
// for --user, --password, --port and --https where the plug-in takes them as separate fields
// (GetMeasurementsCollection, the login dialog).
#pragma once

#include <optional>
#include <string>

namespace fphost {

struct LoginFields {
  std::string user;
  std::string password;
  std::string port;
  std::string use_https;
};

// The fields of a login string in its scrambled form (hexadecimal: a 4-byte seed, then the
// scrambled bytes) or in plain form (username="..." password="..." ...). None when the text
// is neither.
std::optional<LoginFields> ReadLoginString(const std::string& text);

}  // namespace fphost
