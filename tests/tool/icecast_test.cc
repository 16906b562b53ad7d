// The icecast monitor type against a real Icecast 2 (Debian's icecast2), started from a private
// configuration: one listen socket bound to 127.0.0.1 on a free port, no <directory> section
// (so no listing is ever sent to a directory server), no relays or master server, logs in the
// test's folder. A source of the test sends a stream to one mount point and a listener of the
// test reads it, so the byte counters move.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/monitor_fixture.h"
#include "support/program_folder.h"
#include "tool/host_tool.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char kIcecast[] = "/usr/bin/icecast2";
const char kWebRoot[] = "/usr/share/icecast2/web";
const char kAdminRoot[] = "/usr/share/icecast2/admin";
const char kAdminPassword[] = "admin-s3cret";
const char kSourcePassword[] = "source-s3cret";
const char kStats[] = "/admin/stats";
const char kMount[] = "/live.mp3";

class PrivateIcecast {
 public:
  PrivateIcecast() : port_(FreePort()) {
    namespace fs = std::filesystem;
    const std::string folder = folder_.root();
    fs::create_directories(folder + "/log");
    // Run as root, Icecast changes to the user below before it opens its logs: that user
    // must be able to write them.
    for (const std::string& path : {folder, folder + "/log"}) fs::permissions(path, fs::perms::all);
    folder_.Write("icecast.xml", R"(<icecast>
  <location>feedprobe test</location>
  <admin>nobody@localhost</admin>
  <limits>
    <clients>20</clients>
    <sources>2</sources>
    <!-- The test pauses its source while it compares the counters. -->
    <source-timeout>60</source-timeout>
  </limits>
  <authentication>
    <source-password>)" + std::string(kSourcePassword) + R"(</source-password>
    <admin-user>admin</admin-user>
    <admin-password>)" + std::string(kAdminPassword) + R"(</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>)" + std::to_string(port_) + R"(</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <fileserve>1</fileserve>
  <paths>
    <basedir>)" + folder + R"(</basedir>
    <logdir>)" + folder + R"(/log</logdir>
    <webroot>)" + kWebRoot + R"(</webroot>
    <adminroot>)" + kAdminRoot + R"(</adminroot>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
    <!-- Icecast refuses to run as root; another user warns and ignores this. -->
    <changeowner><user>nobody</user><group>nogroup</group></changeowner>
  </security>
</icecast>
)");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kIcecast, "-c", folder + "/icecast.xml"});
  }
  ~PrivateIcecast() { process_->Stop(SIGTERM, std::chrono::seconds(10)); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  bool WaitUntilServing() {
    return WaitForDocument(*process_, port_, kStats, Admin(), std::chrono::seconds(20));
  }
  std::string Stats() const { return GetDocument(port_, kStats, Admin()).value_or(""); }
  std::optional<std::string> StatsWithoutLogin() const { return GetDocument(port_, kStats); }
  std::string log() const {
    return process_->out() + process_->err() + ReadFile(folder_.root() + "/log/error.log");
  }

 private:
  static httplib::Headers Admin() { return BasicLogin("admin", kAdminPassword); }

  ProgramFolder folder_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// A source client: an HTTP PUT of audio/mpeg to the mount point that sends `bytes` bytes in
// small pieces and then stays connected, silent, until it is destroyed.
class StreamSource {
 public:
  StreamSource(int port, size_t bytes) : client_("127.0.0.1", port), bytes_(bytes) {
    client_.set_basic_auth("source", kSourcePassword);
    client_.set_read_timeout(std::chrono::seconds(120));
    thread_ = std::thread([this] {
      client_.Put(kMount, {{"Ice-Name", "feedprobe test"}}, bytes_,
                  [this](size_t offset, size_t, httplib::DataSink& sink) {
                    // MPEG frame headers and silence; Icecast passes any bytes through.
                    std::string piece(std::min<size_t>(1000, bytes_ - offset), '\0');
                    piece[0] = '\xff';
                    if (piece.size() > 1) piece[1] = '\xfb';
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    sent_ += piece.size();
                    return sink.write(piece.data(), piece.size());
                  },
                  "audio/mpeg");
    });
  }
  ~StreamSource() {
    client_.stop();
    thread_.join();
  }
  size_t sent() const { return sent_; }

 private:
  httplib::Client client_;
  size_t bytes_;
  std::atomic<size_t> sent_{0};
  std::thread thread_;
};

// A listener that reads the mount point until it is destroyed.
class StreamListener {
 public:
  explicit StreamListener(int port) : client_("127.0.0.1", port) {
    client_.set_read_timeout(std::chrono::seconds(120));
    thread_ = std::thread([this] {
      client_.Get(kMount, [this](const char*, size_t length) {
        received_ += length;
        return !stopping_;
      });
    });
  }
  ~StreamListener() {
    stopping_ = true;
    client_.stop();
    thread_.join();
  }
  size_t received() const { return received_; }

 private:
  httplib::Client client_;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

class IcecastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kIcecast)) {
      GTEST_SKIP() << "Icecast 2 is not installed (Debian package icecast2; "
                      "scripts/install-deps.sh installs it as root)";
    }
    icecast_ = std::make_unique<PrivateIcecast>();
    ASSERT_TRUE(icecast_->WaitUntilServing()) << icecast_->log();
  }

  // The mount point's statistic in the statistics page.
  static std::optional<std::string> MountStatistic(const std::string& stats, const std::string& name) {
    return ElementText(stats, {"source mount=\"" + std::string(kMount) + "\"", name});
  }

  std::string Stats() const { return icecast_->Stats(); }

  // Waits until the page holds the mount point (its source is connected).
  bool WaitForMount() {
    return MountStatistic(ReadUntil([this] { return Stats(); },
                                    [](const std::string& stats) { return MountStatistic(stats, "listeners").has_value(); },
                                    std::chrono::seconds(10)),
                          "listeners")
        .has_value();
  }

  static ProgramResult Run(const std::vector<std::string>& args) {
    return RunTypeWithLogin("icecast", args, "admin", kAdminPassword);
  }

  std::unique_ptr<PrivateIcecast> icecast_;
};

TEST_F(IcecastTest, StatisticsNeedTheAdminLogin) {
  EXPECT_FALSE(icecast_->StatsWithoutLogin()) << "the statistics are open without a login";
  // The page reads back the host name of the configuration (a moment after the start).
  const std::string stats = ReadUntil([this] { return Stats(); },
                                      [](const std::string& page) { return ElementText(page, {"host"}).has_value(); },
                                      std::chrono::seconds(10));
  EXPECT_EQ(ElementText(stats, {"host"}), "127.0.0.1") << stats;
}

TEST_F(IcecastTest, ListShowsTheServerAndTheMountPointOfTheSourceAndCheckIsClean) {
  StreamSource source(icecast_->port(), 20000);
  ASSERT_TRUE(WaitForMount()) << icecast_->log();

  ProgramResult list = Run({"list", icecast_->address()});
  ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
  for (const char* path : {"/Server/listeners", "/Server/sources", "/Server/connections",
                           "/Server/source_total_connections", "/Mounts/\\/live.mp3/listeners",
                           "/Mounts/\\/live.mp3/listener_peak", "/Mounts/\\/live.mp3/slow_listeners",
                           "/Mounts/\\/live.mp3/total_bytes_read", "/Mounts/\\/live.mp3/total_bytes_sent"}) {
    EXPECT_THAT(list.out, HasSubstr(std::string(path) + " ")) << list.out;
  }

  ProgramResult check = Run({"check", icecast_->address()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_THAT(check.out, HasSubstr("no problems found"));
  // Bytes only grow and are marked so; the number of listeners is not.
  ProgramResult normalised = Run({"check", icecast_->address(), "--normalised"});
  EXPECT_THAT(normalised.out, HasSubstr("<object name=\"/live.mp3\" class=\"Mount\">"));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"total_bytes_read\" type=\"counter\""));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"listener_connections\" type=\"counter\""));
  EXPECT_THAT(normalised.out, HasSubstr("<counter name=\"listeners\" desc="));
}

TEST_F(IcecastTest, WatchShowsTheBytesTheSourceSentAndTheListenerRead) {
  const size_t bytes = 100000;
  StreamSource source(icecast_->port(), bytes);
  ASSERT_TRUE(WaitForMount()) << icecast_->log();
  StreamListener listener(icecast_->port());

  // Icecast writes the byte counts into its page every few seconds: wait until the page holds
  // every byte the source sent, then for one more update, after which nothing moves.
  std::string stats = ReadUntil(
      [this] { return Stats(); },
      [&](const std::string& page) { return MountStatistic(page, "total_bytes_read") == std::to_string(bytes); },
      std::chrono::seconds(30));
  ASSERT_EQ(MountStatistic(stats, "total_bytes_read"), std::to_string(bytes)) << stats << icecast_->log();
  std::this_thread::sleep_for(std::chrono::milliseconds(5500));
  EXPECT_GE(listener.received(), bytes / 2);

  const std::vector<std::string> counters = {"/Mounts/\\/live.mp3/total_bytes_read",
                                             "/Mounts/\\/live.mp3/total_bytes_sent",
                                             "/Mounts/\\/live.mp3/listeners",
                                             "/Mounts/\\/live.mp3/listener_peak",
                                             "/Server/listener_connections",
                                             "/Server/source_total_connections"};
  std::vector<std::string> args = {"watch", icecast_->address(), "--count", "3"};
  for (const std::string& counter : counters) args.insert(args.end(), {"--match-exact", counter});
  const std::string before = icecast_->Stats();
  ProgramResult watch = Run(args);
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  stats = icecast_->Stats();
  std::map<std::string, std::string> expected = {
      {"total_bytes_read", MountStatistic(stats, "total_bytes_read").value_or("?")},
      {"total_bytes_sent", MountStatistic(stats, "total_bytes_sent").value_or("?")},
      {"listeners", MountStatistic(stats, "listeners").value_or("?")},
      {"listener_peak", MountStatistic(stats, "listener_peak").value_or("?")},
      {"listener_connections", ElementText(stats, {"listener_connections"}).value_or("?")},
      {"source_total_connections", ElementText(stats, {"source_total_connections"}).value_or("?")}};
  // The page said the same before the watch: the counters stood still while it ran.
  EXPECT_EQ(MountStatistic(before, "total_bytes_sent"), expected["total_bytes_sent"]) << before << stats;
  EXPECT_EQ(expected["total_bytes_read"], std::to_string(bytes));
  EXPECT_EQ(expected["listeners"], "1");
  EXPECT_EQ(expected["source_total_connections"], "1");
  EXPECT_GE(Number(expected["total_bytes_sent"]).value_or(0), static_cast<double>(bytes) / 2);

  std::map<std::string, int> shown;
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    const std::string name = watched.path.substr(watched.path.rfind('/') + 1);
    EXPECT_EQ(Number(watched.value), Number(expected[name])) << watched.path << " " << watched.value;
    ++shown[name];
  }
  for (const auto& [name, value] : expected) EXPECT_GE(shown[name], 2) << name << "\n" << watch.out;
}

}  // namespace
}  // namespace testing_support
