/*
 * Turns the command-line login options into the forms the plug-in takes: a fixed-size login
 * record, an XML properties text, and the scrambled string that GetUserDataStr produces.
 * FromArguments either reads a --login string back into the separate fields or collects those
 * fields one by one. EncodedLogin passes a given --login string through unchanged; otherwise it
 * builds the record and the properties and hands both to the plug-in.
 */
#include "login.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "errors.h"
#include "formats.h"
#include "login_string.h"

namespace fphost {
namespace {

// Copies at most 128 bytes and always ends the field with a NUL, so a longer host, user or
// password is cut. For example, a 200-character name keeps its first 128 bytes.
void CopyField(char (&field)[129], const std::string& text) {
  size_t length = std::min(text.size(), sizeof(field) - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

// The first line of the file, without its line end.
std::string ReadPasswordFile(const std::string& path) {
  // Using fclose as the deleter closes the file on every path, including both throws below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    throw UsageError("the password file " + path + " cannot be read: " + std::strerror(errno));
  }
  std::string line;
  // Only bytes up to the first newline or the end of the file are read; the rest of the file is
  // ignored.
  for (int c = std::fgetc(file.get()); c != EOF && c != '\n'; c = std::fgetc(file.get())) {
    line += static_cast<char>(c);
  }
  if (std::ferror(file.get())) {
    throw UsageError("the password file " + path + " cannot be read: " + std::strerror(errno));
  }
  // A CRLF file gives "secret\r" here, which becomes "secret".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

const char kLoginOptionsHelp[] =
    "  --user NAME        user name for the server\n"
    "  --password TEXT    password (FEEDPROBE_PASSWORD is read when neither this nor\n"
    "                     --password-file is given)\n"
    "  --password-file FILE  the password is the first line of FILE\n"
    "  --port N           port of the server when the host name gives none\n"
    "  --https            talk HTTPS\n";

const char kLoginStringOptionHelp[] =
    "  --login STRING     a scrambled login string from 'feedprobe-host login-string', in\n"
    "                     place of the options above\n";

std::vector<OptionSpec> LoginOptionSpecs(bool with_login_string) {
  std::vector<OptionSpec> specs = {{"--user", true},  {"--password", true},
                                   {"--password-file", true}, {"--port", true},
                                   {"--https", false}};
  if (with_login_string) specs.push_back({"--login", true});
  return specs;
}

Login Login::FromArguments(const Arguments& arguments) {
  Login login;
  if (std::optional<std::string> encoded = arguments.Value("--login")) {
    // A separate login option next to --login is refused rather than merged, because the string
    // already carries every one of those fields.
    for (const char* field : {"--user", "--password", "--password-file", "--port", "--https"}) {
      if (arguments.Has(field)) {
        throw UsageError(std::string("--login stands for the login options; it goes without ") + field);
      }
    }
    std::optional<LoginFields> fields = ReadLoginString(*encoded);
    if (!fields) throw UsageError("--login is not a login string from 'feedprobe-host login-string'");
    login.user = fields->user;
    login.password = fields->password;
    login.port = fields->port;
    // Only the exact text "1" turns HTTPS on; an empty or missing useHttps gives false.
    login.https = fields->use_https == "1";
    login.encoded = *encoded;
    return login;
  }
  if (arguments.Has("--password") && arguments.Has("--password-file")) {
    throw UsageError("give the password once: --password or --password-file");
  }
  login.user = arguments.Value("--user").value_or("");
  // The password comes from --password first, then --password-file, then FEEDPROBE_PASSWORD; if
  // none is given, it stays empty.
  if (std::optional<std::string> password = arguments.Value("--password")) {
    login.password = *password;
  } else if (std::optional<std::string> file = arguments.Value("--password-file")) {
    login.password = ReadPasswordFile(*file);
  } else if (const char* from_environment = std::getenv("FEEDPROBE_PASSWORD")) {
    login.password = from_environment;
  }
  login.port = arguments.Value("--port").value_or("");
  login.https = arguments.Has("--https");
  return login;
}

std::string PropertiesText(const Login& login, const std::string& host) {
  std::string text;
  // The machine_name field is 129 bytes, so CopyField keeps at most 128 characters. A name of 128
  // characters or more therefore also travels whole in the properties.
  if (host.size() >= sizeof(HostLoginRecord{}.machine_name) - 1) {
    text += "<LongMachineName>" + XmlEscape(host) + "</LongMachineName>";
  }
  if (!login.port.empty()) {
    text += "<prop name=\"port\"><value>" + XmlEscape(login.port) + "</value></prop>";
  }
  if (login.https) text += "<prop name=\"useHttps\"><value>1</value></prop>";
  // If there is no port, no HTTPS and no long name, the result is an empty string, not an empty
  // MonitorProperties element.
  return text.empty() ? text : "<MonitorProperties>" + text + "</MonitorProperties>";
}

HostLoginRecord LoginRecord(const Login& login, const std::string& host) {
  HostLoginRecord record{};
  CopyField(record.machine_name, host);
  CopyField(record.user_name, login.user);
  CopyField(record.password, login.password);
  return record;
}

std::string EncodedLogin(const Plugin& plugin, const Login& login, const std::string& host) {
  if (!login.encoded.empty()) return login.encoded;
  // A Login with no user, password, port or HTTPS gives "", which means no login information.
  if (login.empty()) return "";
  HostLoginRecord record = LoginRecord(login, host);
  std::string properties = PropertiesText(login, host);
  PluginText output(plugin);
  // The plug-in writes its result through output.out(), and str() reads it back as text.
  plugin.get_user_data_str(&record, properties.c_str(), output.out());
  return output.str();
}

}  // namespace fphost
