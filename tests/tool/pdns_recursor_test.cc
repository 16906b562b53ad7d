// The pdns-recursor monitor type against a real PowerDNS Recursor (Debian's pdns-recursor),
// started from a private configuration: DNS and its web server on free loopback ports, every
// zone forwarded to a DNS responder of the test on 127.0.0.1, no root hints, no security
// polling, no carbon, outgoing queries only from 127.0.0.1. Nothing it sends can leave the
// machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/dns_udp.h"
#include "support/monitor_fixture.h"
#include "support/program_folder.h"
#include "tool/host_tool.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

const char kRecursor[] = "/usr/sbin/pdns_recursor";
const char kApiKey[] = "feedprobe-test-key";
const char kStatistics[] = "/api/v1/servers/localhost/statistics";
const char kConfiguration[] = "/api/v1/servers/localhost/config";

class PrivateRecursor {
 public:
  explicit PrivateRecursor(int upstream_port) : dns_port_(FreePort()), web_port_(FreePort()) {
    const std::string folder = folder_.root();
    folder_.Write("recursor.conf",
                  "local-address=127.0.0.1\n"
                  "local-port=" + std::to_string(dns_port_) + "\n"
                  "socket-dir=" + folder + "\n"
                  "daemon=no\n"
                  "threads=1\n"
                  "disable-syslog=yes\n"
                  // Every zone goes to the test's responder; no root hints, so no priming of
                  // the root servers; outgoing sockets bound to 127.0.0.1 reach nothing else.
                  "forward-zones-recurse=.=127.0.0.1:" + std::to_string(upstream_port) + "\n"
                  "hint-file=no\n"
                  "query-local-address=127.0.0.1\n"
                  "security-poll-suffix=\n"
                  "carbon-server=\n"
                  "webserver=yes\n"
                  "webserver-address=127.0.0.1\n"
                  "webserver-port=" + std::to_string(web_port_) + "\n"
                  "webserver-allow-from=127.0.0.1\n"
                  // Without a password of its own the web server would hand out the
                  // statistics to anyone; with one, the API key is needed.
                  "webserver-password=not-the-key\n"
                  "api-key=" + std::string(kApiKey) + "\n");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kRecursor, "--config-dir=" + folder});
  }
  ~PrivateRecursor() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }

  int dns_port() const { return dns_port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(web_port_); }
  bool WaitUntilServing() {
    return WaitForDocument(*process_, web_port_, kStatistics, Key(), std::chrono::seconds(30));
  }
  std::string Document(const char* target) const {
    return GetDocument(web_port_, target, Key()).value_or("");
  }
  std::optional<std::string> DocumentWithoutKey() const { return GetDocument(web_port_, kStatistics); }
  std::string log() const { return process_->out() + process_->err(); }

 private:
  static httplib::Headers Key() { return {{"X-API-Key", kApiKey}}; }

  ProgramFolder folder_;
  int dns_port_;
  int web_port_;
  std::unique_ptr<ChildProcess> process_;
};

// The value of a {"name": .., "type": .., "value": ".."} member of the recursor's answer.
std::optional<std::string> ItemValue(const std::string& document, const std::string& name) {
  std::smatch match;
  std::regex item("\\{\"name\": *\"" + name + "\", *\"type\": *\"[A-Za-z]+\", *\"value\": *\"([^\"]*)\"\\}");
  if (!std::regex_search(document, match, item)) return std::nullopt;
  return match[1].str();
}

// An installation of the staged tree of its own, with the API key written into
// pdns-recursor.ini as a user does.
class InstallationWithKey {
 public:
  InstallationWithKey() {
    namespace fs = std::filesystem;
    fs::copy(std::string(FEEDPROBE_STAGE_DIR) + "/dat", folder_.root() + "/dat", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(folder_.bin());
    for (const char* file : {"pdns-recursor.so", "product.ini"})
      CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/bin/" + file, folder_.bin() + file);
    std::string ini = ReadFile(folder_.monitors() + "pdns-recursor.ini");
    const std::string line = "RequestHeader1=X-API-Key: ";
    size_t at = ini.find("\n" + line);
    if (at != std::string::npos) {
      at += 1 + line.size();
      ini.replace(at, ini.find('\n', at) - at, kApiKey);
    }
    folder_.WriteMonitorConfig("pdns-recursor.ini", ini);
  }

  ProgramResult Run(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"-m", "pdns-recursor"};
    all.insert(all.end(), args.begin(), args.end());
    return RunHostTool(all, {{"FEEDPROBE_PROGRAM_DIR", folder_.bin()}});
  }

 private:
  ProgramFolder folder_;
};

class PdnsRecursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRecursor)) {
      GTEST_SKIP() << "the PowerDNS Recursor is not installed (Debian package pdns-recursor; "
                      "scripts/install-deps.sh installs it as root)";
    }
    recursor_ = std::make_unique<PrivateRecursor>(upstream_.port());
    ASSERT_TRUE(recursor_->WaitUntilServing()) << recursor_->log();
  }

  // Asks each name twice: the first answer comes from the responder, the second from a cache.
  void AskNames(int count) {
    for (int round = 0; round < 2; ++round) {
      for (int n = 0; n < count; ++n) {
        std::string name = "host" + std::to_string(n) + ".feedprobe.test";
        std::optional<std::vector<uint8_t>> answer = AskDns(
            recursor_->dns_port(), DnsQuery(static_cast<uint16_t>(100 * round + n), name, kDnsTypeA), 5000);
        ASSERT_TRUE(answer) << name << "\n" << recursor_->log();
        EXPECT_EQ(DnsResponseCode(*answer), 0) << name;
      }
    }
  }

  DnsResponder upstream_;
  std::unique_ptr<PrivateRecursor> recursor_;
  InstallationWithKey installation_;
};

TEST_F(PdnsRecursorTest, ConfigurationKeepsEveryPacketOnTheLoopbackAndTheKeyIsNeeded) {
  const std::string configuration = recursor_->Document(kConfiguration);
  const std::map<std::string, std::string> expected = {
      {"local-address", "127.0.0.1"},
      {"query-local-address", "127.0.0.1"},
      {"forward-zones-recurse", ".=127.0.0.1:" + std::to_string(upstream_.port())},
      {"hint-file", "no"},
      {"security-poll-suffix", ""},
      {"carbon-server", ""},
      {"webserver-address", "127.0.0.1"},
      {"webserver-allow-from", "127.0.0.1"}};
  for (const auto& [setting, value] : expected)
    EXPECT_EQ(ItemValue(configuration, setting), value) << setting << "\n" << configuration;
  EXPECT_FALSE(recursor_->DocumentWithoutKey()) << "the statistics are open without the key";
}

TEST_F(PdnsRecursorTest, ListGroupsTheStatisticsAndCheckIsClean) {
  ProgramResult list = installation_.Run({"list", recursor_->address()});
  ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
  for (const char* path : {"/Queries/questions", "/Queries/qa-latency", "/Answers/answers0-1",
                           "/Answers/answers-slow", "/Cache/cache-hits", "/Cache/cache-entries",
                           "/PacketCache/packetcache-hits", "/Outgoing/all-outqueries",
                           "/Errors/client-parse-errors", "/Process/uptime",
                           "/Process/real-memory-usage"}) {
    EXPECT_THAT(list.out, HasSubstr(std::string(path) + " ")) << list.out;
  }

  ProgramResult check = installation_.Run({"check", recursor_->address()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  // Questions only grow and are marked so; the number of cache entries is not.
  ProgramResult normalised = installation_.Run({"check", recursor_->address(), "--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"questions\" type=\"counter\""));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"cache-entries\" desc="));
}

TEST_F(PdnsRecursorTest, WatchShowsTheCountersTheQueriesMoved) {
  const int names = 5;
  AskNames(names);
  ASSERT_FALSE(HasFailure());
  EXPECT_GE(upstream_.questions(), names);

  ProgramResult watch = installation_.Run({"watch", recursor_->address(), "--count", "3", "--match",
                                           "/Queries/questions", "--match", "/PacketCache/packetcache-hits",
                                           "--match", "/Cache/max-cache-entries"});
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  // No query reached the recursor during the watch: its document says the same now.
  const std::string statistics = recursor_->Document(kStatistics);
  ASSERT_EQ(ItemValue(statistics, "questions"), std::to_string(2 * names)) << statistics;
  std::map<std::string, int> shown;
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    const std::string name = watched.path.substr(watched.path.rfind('/') + 1);
    EXPECT_EQ(Number(watched.value), Number(ItemValue(statistics, name).value_or("")))
        << watched.path << " " << watched.value;
    ++shown[name];
  }
  for (const char* name : {"questions", "packetcache-hits", "max-cache-entries"})
    EXPECT_GE(shown[name], 2) << name << "\n" << watch.out;
}

}  // namespace
}  // namespace testing_support
