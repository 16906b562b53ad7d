// The php-fpm monitor type against a real PHP-FPM pool (Debian's php-fpm) behind a real nginx,
// both started from private configurations: the pool listens on a free port of 127.0.0.1 and
// takes FastCGI only from 127.0.0.1, nginx listens on 127.0.0.1 and passes /status and one
// small script to the pool; php-fpm reads no php.ini of the system (-n). The script sends
// nothing, so nothing leaves the machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/monitor_fixture.h"
#include "tool/private_nginx.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const char kPhpFpm[] = "/usr/sbin/php-fpm8.2";
const char kStatus[] = "/status?xml&full";
const int kChildren = 3;

// The FastCGI parameters the pool needs, written here rather than taken from /etc/nginx.
std::string PassToPool(int pool_port, const std::string& script) {
  return "      fastcgi_param SCRIPT_FILENAME " + script + ";\n"
         "      fastcgi_param SCRIPT_NAME $uri;\n"
         "      fastcgi_param REQUEST_URI $request_uri;\n"
         "      fastcgi_param QUERY_STRING $query_string;\n"
         "      fastcgi_param REQUEST_METHOD $request_method;\n"
         "      fastcgi_pass 127.0.0.1:" + std::to_string(pool_port) + ";\n";
}

class PrivatePool {
 public:
  PrivatePool()
      : pool_port_(FreePort()),
        nginx_("", "    location = /status {\n" + PassToPool(pool_port_, "/status") + "    }\n" +
                   "    location = /work.php {\n" + PassToPool(pool_port_, "$document_root/work.php") +
                   "    }\n    root " + folder_.root() + ";\n") {
    const std::string folder = folder_.root();
    folder_.Write("php-fpm.conf",
                  "[global]\n"
                  "pid = " + folder + "/php-fpm.pid\n"
                  "error_log = " + folder + "/php-fpm.log\n"
                  "daemonize = no\n"
                  "[web]\n"
                  "listen = 127.0.0.1:" + std::to_string(pool_port_) + "\n"
                  "listen.allowed_clients = 127.0.0.1\n"
                  // A fixed number of processes, so the list of processes stays as it is.
                  "pm = static\n"
                  "pm.max_children = " + std::to_string(kChildren) + "\n"
                  "pm.status_path = /status\n"
                  "request_slowlog_timeout = 1s\n"
                  "slowlog = " + folder + "/slow.log\n");
    // Takes ?ms=N milliseconds, so a request can be made slow.
    folder_.Write("work.php", "<?php usleep(intval($_GET['ms'] ?? 0) * 1000); echo \"done\\n\";\n");
    process_ = std::make_unique<ChildProcess>(Command({"-F"}), std::map<std::string, std::string>{{"NOTIFY_SOCKET", ""}});
    nginx_.Start();
  }
  ~PrivatePool() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }

  PrivateNginx& nginx() { return nginx_; }
  int pool_port() const { return pool_port_; }
  std::string Status() const { return GetDocument(nginx_.http_port(), kStatus).value_or(""); }
  std::optional<std::string> Get(const std::string& target) const { return GetDocument(nginx_.http_port(), target); }
  // The pool's configuration as php-fpm reads it back (-tt).
  std::string ReadBack() const {
    ProgramResult test = RunProgram(Command({"-tt"}));
    return test.out + test.err;
  }
  std::string log() const { return ReadFile(folder_.root() + "/php-fpm.log") + process_->err() + nginx_.log(); }

 private:
  // php-fpm with the private configuration, no php.ini; -R lets it run as root, as tests in
  // containers do.
  std::vector<std::string> Command(const std::vector<std::string>& more) const {
    std::vector<std::string> argv = {kPhpFpm, "-n", "-y", folder_.root() + "/php-fpm.conf", "-p", folder_.root()};
    if (geteuid() == 0) argv.push_back("-R");
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  ProgramFolder folder_;
  int pool_port_;
  PrivateNginx nginx_;
  std::unique_ptr<ChildProcess> process_;
};

// The texts of every <element> of the page, in order.
std::vector<std::string> Elements(const std::string& page, const std::string& element) {
  std::vector<std::string> texts;
  const std::regex pattern("<" + element + ">([^<]*)</" + element + ">");
  for (auto at = std::sregex_iterator(page.begin(), page.end(), pattern); at != std::sregex_iterator(); ++at)
    texts.push_back((*at)[1].str());
  return texts;
}

std::string Element(const std::string& page, const std::string& element) {
  std::vector<std::string> texts = Elements(page, element);
  return texts.empty() ? "" : texts.front();
}

class PhpFpmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kPhpFpm) || !std::filesystem::exists(kNginx)) {
      GTEST_SKIP() << "PHP-FPM or nginx is not installed (Debian packages php8.2-fpm and nginx; "
                      "scripts/install-deps.sh installs them as root)";
    }
    pool_ = std::make_unique<PrivatePool>();
    ASSERT_TRUE(pool_->nginx().WaitUntilServing(kStatus)) << pool_->log();
  }

  std::unique_ptr<PrivatePool> pool_;
};

TEST_F(PhpFpmTest, PoolAndNginxListenOnlyOnTheLoopback) {
  const std::string pool = pool_->ReadBack();
  EXPECT_THAT(pool, HasSubstr("listen = 127.0.0.1:" + std::to_string(pool_->pool_port()) + "\n")) << pool;
  EXPECT_THAT(pool, HasSubstr("listen.allowed_clients = 127.0.0.1\n")) << pool;
  EXPECT_THAT(pool, HasSubstr("pm.status_path = /status\n")) << pool;
  EXPECT_THAT(pool_->nginx().ListenAddresses(), ElementsAre(pool_->nginx().address()));
  // A FastCGI client that is not nginx on 127.0.0.1 could not reach the pool anyway.
  EXPECT_THAT(pool_->nginx().ReadBack(), HasSubstr("fastcgi_pass 127.0.0.1:" + std::to_string(pool_->pool_port()) + ";"));
}

TEST_F(PhpFpmTest, ListShowsThePoolAndEachProcessAndCheckIsClean) {
  ProgramResult list = RunType("php-fpm", {"list", pool_->nginx().address()});
  ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
  for (const char* counter : {"start-since", "accepted-conn", "listen-queue", "max-listen-queue",
                              "listen-queue-len", "idle-processes", "active-processes", "total-processes",
                              "max-active-processes", "max-children-reached", "slow-requests"}) {
    EXPECT_THAT(list.out, HasSubstr("/web/" + std::string(counter) + " ")) << list.out;
  }
  for (int place = 1; place <= kChildren; ++place) {
    for (const char* counter : {"pid", "busy", "requests", "request-duration", "last-request-cpu",
                                "last-request-memory"}) {
      EXPECT_THAT(list.out, HasSubstr("/web/Processes/" + std::to_string(place) + "/" + counter + " ")) << list.out;
    }
  }
  EXPECT_THAT(list.out, Not(HasSubstr("/web/Processes/" + std::to_string(kChildren + 1) + "/")));

  // Accepted connections only grow and are marked so; the processes of the pool are not.
  const std::string normalised = ExpectCleanCheck("php-fpm", pool_->nginx().address(),
                                                  {"accepted-conn", "slow-requests"}, {"total-processes"});
  EXPECT_THAT(normalised, HasSubstr("<object name=\"web\" class=\"Pool\">"));
}

TEST_F(PhpFpmTest, WatchShowsTheCountersTheRequestsMoved) {
  const int requests = 6;
  for (int n = 0; n < requests; ++n) ASSERT_EQ(pool_->Get("/work.php"), "done\n") << pool_->log();
  // One request well beyond request_slowlog_timeout (1 s): FPM looks at running requests only
  // every third of that time.
  ASSERT_EQ(pool_->Get("/work.php?ms=2000"), "done\n") << pool_->log();
  const std::string before = pool_->Status();
  ASSERT_EQ(Element(before, "slow-requests"), "1") << before;
  ASSERT_GE(Number(Element(before, "accepted-conn")), requests + 1) << before;

  const std::vector<std::string> paths = {"/web/accepted-conn", "/web/slow-requests", "/web/total-processes",
                                          "/web/Processes/1/pid", "/web/Processes/3/pid"};
  std::vector<std::string> args = {"watch", pool_->nginx().address(), "--count", "3"};
  for (const std::string& path : paths) {
    args.push_back("--match-exact");
    args.push_back(path);
  }
  ProgramResult watch = RunType("php-fpm", args);
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  const std::string after = pool_->Status();

  // Each reading of the page is a request the pool accepts: accepted-conn lies between the
  // readings of the test and grows from round to round; the others say what the page says.
  const std::vector<std::string> pids = Elements(after, "pid");
  ASSERT_EQ(pids.size(), static_cast<size_t>(kChildren)) << after;
  EXPECT_EQ(Elements(before, "pid"), pids) << "a static pool kept its processes";
  const std::map<std::string, std::string> exact = {{"/web/slow-requests", Element(after, "slow-requests")},
                                                    {"/web/total-processes", std::to_string(kChildren)},
                                                    {"/web/Processes/1/pid", pids[0]},
                                                    {"/web/Processes/3/pid", pids[2]}};
  std::map<std::string, int> shown;
  double last_accepted = *Number(Element(before, "accepted-conn"));
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    ++shown[watched.path];
    if (watched.path == "/web/accepted-conn") {
      std::optional<double> accepted = Number(watched.value);
      ASSERT_TRUE(accepted) << watched.value;
      EXPECT_GT(*accepted, last_accepted) << watch.out;
      EXPECT_LT(*accepted, Number(Element(after, "accepted-conn"))) << watch.out << after;
      last_accepted = *accepted;
      continue;
    }
    ASSERT_EQ(exact.count(watched.path), 1u) << watched.path;
    EXPECT_EQ(Number(watched.value), Number(exact.at(watched.path))) << watched.path << " " << watched.value;
  }
  for (const std::string& path : paths) EXPECT_GE(shown[path], 2) << path << "\n" << watch.out;
}

}  // namespace
}  // namespace testing_support
