// feedprobe-host's command lines: every option a --help lists is accepted, the login options
// (--login, --password-file) reach the server, --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <regex>
#include <sstream>
#include <thread>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct ListedOption {
  std::string name;
  bool takes_value = false;
};

// The options of a --help text: the lines of its "options:" section that start with "--".
std::vector<ListedOption> ListedOptions(const std::string& help) {
  std::vector<ListedOption> options;
  // Matches two spaces, a lowercase option name and an optional uppercase value word that may hold
  // colons, followed by whitespace or the line's end. Group 2 having matched means the option
  // takes a value: "  --count N  ..." gives {"--count", true}, and "  --help" gives {"--help",
  // false}.
  static const std::regex kLine("^  (--[a-z-]+)( [A-Z][A-Z:]*)?(\\s|$)");
  std::istringstream in(help);
  bool in_options = false;
  for (std::string line; std::getline(in, line);) {
    // A blank line or any heading ending in ':' closes the current section, and only the exact
    // heading "options:" opens one, so lines starting with "--" under other headings are never
    // read.
    if (line.empty() || line.back() == ':') in_options = line == "options:";
    std::smatch match;
    if (in_options && std::regex_search(line, match, kLine)) {
      options.push_back({match[1], match[2].matched});
    }
  }
  return options;
}

std::string LoginString(const std::string& host, const std::string& user,
                        const std::string& password) {
  ProgramResult result = RunHostTool(
      {"-m", "tomcat", "login-string", host, "--user", user, "--password", password});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // Keeps the first line without its newline; if the output has no newline, find gives npos and
  // the whole output is kept.
  return result.out.substr(0, result.out.find('\n'));
}

// Each option that a command's --help lists, given alone with a sound value: the command may
// fail at the server (nothing listens) but must not refuse its command line.
TEST(HostToolOptions, EveryOptionAHelpListsIsAccepted) {
  ProgramFolder scratch;
  scratch.Write("password", "demo\n");
  scratch.Write("list.xml", "<status/>\n");
  const std::string file = scratch.root() + "/list.xml";
  // An address that no server of this test listens on, so commands that contact a server fail
  // there rather than on their arguments.
  const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
  // Every value-taking option that any --help lists needs an entry here, or the ASSERT below stops
  // the test. The values are well formed, so a refusal can only come from the option's parsing.
  const std::map<std::string, std::string> values = {
      {"--user", "demo"},        {"--password", "demo"},
      {"--password-file", scratch.root() + "/password"},
      {"--port", "8080"},        {"--login", LoginString(nobody, "demo", "demo")},
      {"--count", "1"},          {"--rate", "5000"},
      {"--format", "csv"},       {"--match", "Memory"},
      {"--match-exact", "/JVM/Memory/used"}, {"--path", "/JVM/Memory/used"},
      {"--list-file", file},     {"--data-file", file},
      {"--listen", "127.0.0.1:0"}, {"--list-every", "60"},
  };
  // The arguments each command needs before any option. An option already among them, such as
  // serve's --listen, is skipped below rather than given twice.
  const std::map<std::string, std::vector<std::string>> commands = {
      {"types", {}},           {"check", {nobody}},  {"test", {nobody}},
      {"list", {nobody}},      {"browse", {nobody}}, {"watch", {nobody}},
      {"serve", {"--listen", "127.0.0.1:0", nobody}}, {"login-string", {nobody}},
      {"register", {}},        {"unregister", {}},
  };
  const std::map<std::string, std::string> environment = {{"FEEDPROBE_UI", "none"}};
  for (const auto& [command, base] : commands) {
    ProgramResult help = RunHostTool({"-m", "tomcat", command, "--help"});
    ASSERT_EQ(help.exit_code, 0) << command;
    std::vector<ListedOption> options = ListedOptions(help.out);
    // Keeps the regex from silently reading nothing: a help text with an "options:" heading must
    // yield at least one option.
    if (help.out.find("\noptions:\n") != std::string::npos) {
      EXPECT_FALSE(options.empty()) << command << " --help: no option read from\n" << help.out;
    }
    for (const ListedOption& option : options) {
      if (std::find(base.begin(), base.end(), option.name) != base.end()) continue;
      std::vector<std::string> args = {"-m", "tomcat", command};
      args.insert(args.end(), base.begin(), base.end());
      args.push_back(option.name);
      if (option.takes_value) {
        auto value = values.find(option.name);
        ASSERT_NE(value, values.end()) << "no value for " << option.name << " of " << command;
        args.push_back(value->second);
      }
      std::string what = command + " " + option.name;
      // serve does not end by itself, so it runs as a child: its start line shows the command line
      // was accepted, and Stop must then see a clean exit.
      if (command == "serve") {
        args.insert(args.begin(), HostToolPath());
        ChildProcess serve(args, HostToolEnvironment(environment));
        EXPECT_TRUE(serve.WaitForLine("serving http://", std::chrono::seconds(20)))
            << what << ": " << serve.err();
        EXPECT_EQ(serve.Stop(SIGTERM), 0) << what << ": " << serve.err();
        continue;
      }
      ProgramResult result = RunHostTool(args, environment);
      // Exit code 2 is the code a refused command line gives in the tests below, so any other code
      // passes, including a failure at the unreachable server.
      EXPECT_NE(result.exit_code, 2) << what << ": " << result.err;
      EXPECT_THAT(result.err, Not(HasSubstr("unknown option"))) << what;
    }
  }
}

// login-string makes what --login gives: its --help does not offer --login, and it refuses it.
TEST(HostToolOptions, LoginStringNeitherListsNorTakesLogin) {
  ProgramResult help = RunHostTool({"-m", "tomcat", "login-string", "--help"});
  ASSERT_EQ(help.exit_code, 0);
  std::vector<std::string> names;
  for (const ListedOption& option : ListedOptions(help.out)) names.push_back(option.name);
  EXPECT_THAT(names, ::testing::Contains("--password-file"));
  EXPECT_THAT(names, Not(::testing::Contains("--login")));
  ProgramResult refused = RunHostTool({"-m", "tomcat", "login-string", "--login", "x"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_THAT(refused.err, HasSubstr("unknown option --login"));
}

TEST(HostToolOptions, VersionIsTheProductsVersion) {
  ProgramResult result = RunHostTool({"--version"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "feedprobe-host " FEEDPROBE_PRODUCT_VERSION "\n");
}

// The demo server answers 401 without its login: each way of giving it must reach the server.
TEST(HostToolOptions, LoginReachesTheServerInListWatchAndServe) {
  DemoServer demo;
  const std::string good = LoginString(demo.address(), "demo", "demo");
  const std::string bad = LoginString(demo.address(), "demo", "wrong");
  ProgramFolder scratch;
  scratch.Write("lf", "demo\n");
  // The files cover a LF ending, a CRLF ending followed by a second line, no ending, and a wrong
  // first line followed by the right one. The cases expect only the first line, without its
  // ending, to be used as the password.
  scratch.Write("crlf", "demo\r\nsecond line\n");
  scratch.Write("bare", "demo");
  scratch.Write("wrong", "wrong\ndemo\n");
  const std::string missing = scratch.root() + "/missing";

  struct Case {
    std::vector<std::string> login;
    int exit_code;
    std::string text;  // in standard error
  } cases[] = {
      {{"--login", good}, 0, ""},
      {{"--login", bad}, 1, "HTTP 401"},
      {{}, 1, "HTTP 401"},
      {{"--user", "demo", "--password-file", scratch.root() + "/lf"}, 0, ""},
      {{"--user", "demo", "--password-file", scratch.root() + "/crlf"}, 0, ""},
      {{"--user", "demo", "--password-file", scratch.root() + "/bare"}, 0, ""},
      {{"--user", "demo", "--password-file", scratch.root() + "/wrong"}, 1, "HTTP 401"},
      {{"--user", "demo", "--password-file", missing}, 2,
       "the password file " + missing + " cannot be read: No such file or directory"},
      {{"--user", "demo", "--password-file", scratch.root()}, 2, "Is a directory"},
      {{"--user", "demo", "--password", "demo", "--password-file", scratch.root() + "/lf"}, 2,
       "give the password once"},
      {{"--login", good, "--user", "demo"}, 2, "--login stands for the login options"},
      {{"--login", "not a login string"}, 2, "--login is not a login string"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = {"-m", "tomcat", "list", demo.address()};
    list.insert(list.end(), c.login.begin(), c.login.end());
    ProgramResult result = RunHostTool(list);
    // Names the case in failure messages by its first and last argument, for example "--login
    // <string>" or "--user <path>/lf".
    std::string what = c.login.empty() ? "no login" : c.login[0] + " " + c.login.back();
    EXPECT_EQ(result.exit_code, c.exit_code) << what << ": " << result.err;
    if (c.exit_code == 0) {
      EXPECT_THAT(result.out, HasSubstr("/JVM/Memory/used")) << what;
    } else {
      EXPECT_THAT(result.err, HasSubstr(c.text)) << what;
    }
  }

  ProgramResult watch = RunHostTool({"-m", "tomcat", "watch", demo.address(), "--login", good,
                                     "--path", "/JVM/Memory/used", "--count", "1"});
  EXPECT_EQ(watch.exit_code, 0) << watch.err;
  EXPECT_THAT(watch.out, HasSubstr(",/JVM/Memory/used,"));

  ChildProcess serve({HostToolPath(), "-m", "tomcat", "serve", "--listen", "127.0.0.1:0",
                      demo.address(), "--login", good},
                     HostToolEnvironment());
  // WaitForLine gives the rest of the line after the prefix, so the text starts with the port, and
  // stoi stops at the first character that is not a digit.
  std::optional<std::string> url = serve.WaitForLine("serving http://127.0.0.1:", std::chrono::seconds(20));
  ASSERT_TRUE(url) << serve.err();
  httplib::Client client("127.0.0.1", std::stoi(*url));
  const std::string up =
      "feedprobe_up{monitor_type=\"tomcat\",host=\"" + demo.address() + "\"} 1\n";
  std::string metrics;
  // Polls /metrics every 100 ms, up to 200 times or about 20 s, until the up gauge of the demo
  // host reads 1. A failed request leaves the last body as it was.
  for (int attempt = 0; attempt < 200 && metrics.find(up) == std::string::npos; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (httplib::Result response = client.Get("/metrics")) metrics = response->body;
  }
  client.stop();
  EXPECT_THAT(metrics, HasSubstr(up));
  EXPECT_EQ(serve.Stop(SIGTERM), 0) << serve.err();
  // list reports a refused login as "HTTP 401" on standard error, so serve's standard error must
  // not hold "401" anywhere.
  EXPECT_THAT(serve.err(), Not(HasSubstr("401")));
}

}  // namespace
}  // namespace testing_support
