// serve as a Prometheus server sees it: one listener per port, values that are current or
// absent, counter kinds, lists that change while it runs, failures logged once per change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <regex>
#include <thread>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"
#include "tool/status_page.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> StartServe(const std::string& listen,
                                         const std::vector<std::string>& more) {
  std::vector<std::string> argv = {HostToolPath(), "-m", "tomcat", "serve", "--listen", listen};
  argv.insert(argv.end(), more.begin(), more.end());
  return std::make_unique<ChildProcess>(argv, HostToolEnvironment());
}

// The port of the "serving http://ADDRESS:PORT/metrics" line.
int ServedPort(ChildProcess& serve) {
  std::optional<std::string> url = serve.WaitForLine("serving http://", 20s);
  if (!url) return -1;
  size_t colon = url->rfind(':');
  return colon == std::string::npos ? -1 : std::stoi(url->substr(colon + 1));
}

std::string Scrape(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(20, 0);
  httplib::Result response = client.Get("/metrics");
  return response && response->status == 200 ? response->body : "";
}

// Scrapes until the text holds (or lacks) the line; the last scrape.
std::string ScrapeUntil(int port, const std::function<bool(const std::string&)>& done,
                        std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string metrics = Scrape(port);
  while (!done(metrics) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    metrics = Scrape(port);
  }
  return metrics;
}

std::string Labels(const std::string& host, const std::string& path) {
  return "{monitor_type=\"tomcat\",host=\"" + host + "\",path=\"" + path + "\"}";
}

std::string Up(const std::string& host, int up) {
  return "feedprobe_up{monitor_type=\"tomcat\",host=\"" + host + "\"} " + std::to_string(up) + "\n";
}

int CountLines(const std::string& text, const std::string& part) {
  int count = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos;
  return count;
}

// Another serve on the port, or any other server on it: exit 1 with the reason, never a
// second listener on one port. ":PORT" listens on every address, 127.0.0.1 among them.
TEST(Serve, RefusesAPortThatIsInUseAndTakesColonPortAsEveryAddress) {
  StatusPage page({"c1"});
  const std::string port = std::to_string(FreePort());
  std::unique_ptr<ChildProcess> first = StartServe(":" + port, {page.address()});
  ASSERT_EQ(ServedPort(*first), std::stoi(port)) << first->err();
  EXPECT_THAT(first->out(), HasSubstr("serving http://0.0.0.0:" + port + "/metrics"));
  EXPECT_THAT(Scrape(std::stoi(port)), HasSubstr(Up(page.address(), 1)));

  TestServer other;
  other.Start();  // cpp-httplib's own server, which sets SO_REUSEPORT itself
  for (const std::string& listen :
       {"127.0.0.1:" + port, ":" + port, "127.0.0.1:" + std::to_string(other.port())}) {
    std::vector<std::string> argv = {HostToolPath(), "-m", "tomcat", "serve", "--listen", listen,
                                     page.address()};
    ProgramResult second = RunProgram(argv, HostToolEnvironment(), 30s);
    EXPECT_EQ(second.exit_code, 1) << listen << ": " << second.out << second.err;
    EXPECT_THAT(second.err, HasSubstr("cannot listen on " + listen + ": address in use ("));
    EXPECT_THAT(second.out, Not(HasSubstr("serving")));
  }
  EXPECT_EQ(first->Stop(SIGTERM), 0) << first->err();
}

// Counters of type="counter" are Prometheus counters, the others gauges; the first scrape
// already reflects a read; a host that stops answering has no values beside feedprobe_up 0,
// and its failure is logged when it starts failing, not every round.
TEST(Serve, ExportsCurrentValuesByKindAndLogsFailuresOncePerChange) {
  StatusPage page({"c1"});
  std::unique_ptr<ChildProcess> serve = StartServe("127.0.0.1:0", {page.address(), "--list-every", "0"});
  int port = ServedPort(*serve);
  ASSERT_GT(port, 0) << serve->err();
  const std::string host = page.address();
  const std::string requests = "feedprobe_value_total" + Labels(host, "/Connectors/c1/requestCount");
  const std::string threads = "feedprobe_value" + Labels(host, "/Connectors/c1/maxThreads") + " 200\n";

  std::string first = Scrape(port);
  EXPECT_THAT(first, HasSubstr(Up(host, 1))) << "the first scrape waits for a first attempt";

  std::string metrics = ScrapeUntil(port, [&](const std::string& m) {
    return m.find(requests) != std::string::npos && m.find(threads) != std::string::npos;
  });
  EXPECT_THAT(metrics, HasSubstr("# TYPE feedprobe_value gauge\n"));
  EXPECT_THAT(metrics, HasSubstr("# TYPE feedprobe_value_total counter\n" + requests));
  EXPECT_THAT(metrics, HasSubstr(threads));
  EXPECT_THAT(metrics, Not(HasSubstr("feedprobe_value" + Labels(host, "/Connectors/c1/requestCount"))));

  auto down = [&](const std::string& m) { return m.find(Up(host, 0)) != std::string::npos; };
  auto up_with_values = [&](const std::string& m) {
    return m.find(Up(host, 1)) != std::string::npos && m.find(threads) != std::string::npos;
  };
  for (int cycle = 0; cycle < 2; ++cycle) {
    page.SetAnswering(false);
    metrics = ScrapeUntil(port, down);
    ASSERT_THAT(metrics, HasSubstr(Up(host, 0)));
    EXPECT_THAT(metrics, Not(HasSubstr("host=\"" + host + "\",path=")));
    std::this_thread::sleep_for(7s);  // two more rounds of failure
    EXPECT_THAT(Scrape(port), Not(HasSubstr("host=\"" + host + "\",path=")));
    if (cycle == 1) break;
    page.SetAnswering(true);
    ASSERT_TRUE(up_with_values(ScrapeUntil(port, up_with_values)));
  }
  EXPECT_EQ(serve->Stop(SIGTERM), 0);
  // failing, read again, failing: three lines however many rounds failed.
  EXPECT_EQ(CountLines(serve->err(), host), 3) << serve->err();
  EXPECT_EQ(CountLines(serve->err(), host + ": read again"), 1) << serve->err();
}

// A list that changes between reads: the new connector's counters are served, the vanished
// one's are dropped.
TEST(Serve, FollowsTheCounterListAsItChanges) {
  StatusPage page({"old"});
  std::unique_ptr<ChildProcess> serve = StartServe("127.0.0.1:0", {page.address(), "--list-every", "1"});
  int port = ServedPort(*serve);
  ASSERT_GT(port, 0) << serve->err();
  const std::string host = page.address();
  const std::string old_path = "path=\"/Connectors/old/";
  const std::string new_counter = "feedprobe_value" + Labels(host, "/Connectors/new/maxThreads") + " 200\n";
  std::string metrics = ScrapeUntil(port, [&](const std::string& m) {
    return m.find(old_path) != std::string::npos;
  });
  ASSERT_THAT(metrics, HasSubstr(old_path));

  page.SetConnectors({"new"});
  metrics = ScrapeUntil(port, [&](const std::string& m) {
    return m.find(new_counter) != std::string::npos && m.find(old_path) == std::string::npos;
  });
  EXPECT_THAT(metrics, HasSubstr(new_counter));
  EXPECT_THAT(metrics, Not(HasSubstr(old_path)));
  EXPECT_THAT(metrics, HasSubstr(Up(host, 1)));
  EXPECT_EQ(serve->Stop(SIGTERM), 0) << serve->err();
}

}  // namespace
}  // namespace testing_support
