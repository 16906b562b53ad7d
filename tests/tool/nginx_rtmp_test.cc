// The nginx-rtmp monitor type against a real nginx with its RTMP module (Debian's nginx and
// libnginx-mod-rtmp), started from a private configuration: the RTMP and HTTP servers listen on
// free ports of 127.0.0.1, and the configuration has no push, pull or on_* notification (the
// module's ways to reach other servers), so nothing it sends can leave the machine. A publisher
// of the test (tests/support/rtmp_client.h; Debian has no small RTMP client, only ffmpeg and
// its codecs) sends a stream, and a player of the test reads it, so the counters move.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "support/monitor_fixture.h"
#include "support/rtmp_client.h"
#include "tool/private_nginx.h"
#include "tool/product_server.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

const char kRtmpModule[] = "/usr/share/nginx/modules/ngx_rtmp_module.so";

class PrivateRtmpServer {
 public:
  PrivateRtmpServer()
      : rtmp_port_(FreePort()),
        nginx_("load_module " + std::string(kRtmpModule) + ";\n"
               "rtmp {\n"
               "  server {\n"
               "    listen 127.0.0.1:" + std::to_string(rtmp_port_) + ";\n"
               "    application live { live on; }\n"
               "  }\n"
               "}\n",
               "    location /stat { rtmp_stat all; }\n") {
    nginx_.Start();
  }

  int rtmp_port() const { return rtmp_port_; }
  PrivateNginx& nginx() { return nginx_; }
  std::string Stat() const { return GetDocument(nginx_.http_port(), "/stat").value_or(""); }

 private:
  int rtmp_port_;
  PrivateNginx nginx_;
};

// The text of the first <element> inside the part of the page that starts at `from`.
std::optional<std::string> ElementAfter(const std::string& page, const std::string& from, const std::string& element) {
  size_t at = page.find(from);
  if (at == std::string::npos) return std::nullopt;
  std::smatch match;
  const std::string rest = page.substr(at);
  if (!std::regex_search(rest, match, std::regex("<" + element + ">([^<]*)</" + element + ">"))) return std::nullopt;
  return match[1].str();
}

class NginxRtmpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNginx) || !std::filesystem::exists(kRtmpModule)) {
      GTEST_SKIP() << "nginx with its RTMP module is not installed (Debian packages nginx and "
                      "libnginx-mod-rtmp; scripts/install-deps.sh installs them as root)";
    }
    server_ = std::make_unique<PrivateRtmpServer>();
    ASSERT_TRUE(server_->nginx().WaitUntilServing("/stat")) << server_->nginx().log();
  }

  std::unique_ptr<PrivateRtmpServer> server_;
};

TEST_F(NginxRtmpTest, ConfigurationListensOnlyOnTheLoopbackAndReachesNoOtherServer) {
  const std::string configuration = server_->nginx().ReadBack();
  ASSERT_FALSE(configuration.empty()) << server_->nginx().log();
  EXPECT_THAT(server_->nginx().ListenAddresses(),
              ::testing::UnorderedElementsAre("127.0.0.1:" + std::to_string(server_->rtmp_port()),
                                              server_->nginx().address()));
  for (const char* reaching_out : {"push", "pull", "on_", "proxy_pass", "resolver"})
    EXPECT_FALSE(std::regex_search(configuration, std::regex(std::string("\\b") + reaching_out)))
        << reaching_out << "\n" << configuration;
}

TEST_F(NginxRtmpTest, ListShowsServerApplicationAndPublishedStreamAndCheckIsClean) {
  RtmpClient publisher(server_->rtmp_port(), "live", RtmpClient::Role::kPublish, "camera-1");
  publisher.SendMedia(5, 500);

  ProgramResult list = RunType("nginx-rtmp", {"list", server_->nginx().address()});
  ASSERT_EQ(list.exit_code, 0) << list.out << list.err;
  for (const char* path : {"/Server/uptime", "/Server/naccepted", "/Server/bw_in", "/Server/bytes_in",
                           "/Server/bw_out", "/Server/bytes_out", "/Applications/live/nclients",
                           "/Applications/live/camera-1/time", "/Applications/live/camera-1/nclients",
                           "/Applications/live/camera-1/publishing", "/Applications/live/camera-1/bytes_in",
                           "/Applications/live/camera-1/bw_video", "/Applications/live/camera-1/bw_audio"}) {
    EXPECT_THAT(list.out, HasSubstr(std::string(path) + " ")) << list.out;
  }

  // Bytes and accepted connections only grow and are marked so; bandwidths are not.
  const std::string normalised =
      ExpectCleanCheck("nginx-rtmp", server_->nginx().address(), {"bytes_in", "naccepted"}, {"bw_in"});
  EXPECT_THAT(normalised, HasSubstr("<object name=\"camera-1\" class=\"Stream\">"));
}

TEST_F(NginxRtmpTest, WatchShowsTheCountersThePublisherAndPlayerMoved) {
  RtmpClient publisher(server_->rtmp_port(), "live", RtmpClient::Role::kPublish, "camera-1");
  RtmpClient player(server_->rtmp_port(), "live", RtmpClient::Role::kPlay, "camera-1");
  const int messages = 10;
  const size_t size = 1000;
  publisher.SendMedia(messages, size);
  ASSERT_TRUE(player.Receive(2 * messages * size, 5000)) << "the player got less than was published";
  // The stream's bytes are the audio and video messages; wait until nginx has read them all.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::string before;
  do {
    before = server_->Stat();
  } while (ElementAfter(before, "<name>camera-1</name>", "bytes_in") != std::to_string(2 * messages * size) &&
           std::chrono::steady_clock::now() < until);
  ASSERT_EQ(ElementAfter(before, "<name>camera-1</name>", "bytes_in"), std::to_string(2 * messages * size)) << before;

  const std::map<std::string, std::pair<std::string, std::string>> shown_as = {
      {"/Server/bytes_in", {"<rtmp>", "bytes_in"}},
      {"/Server/naccepted", {"<rtmp>", "naccepted"}},
      {"/Applications/live/nclients", {"</stream>", "nclients"}},
      {"/Applications/live/camera-1/bytes_in", {"<name>camera-1</name>", "bytes_in"}},
      {"/Applications/live/camera-1/bytes_out", {"<name>camera-1</name>", "bytes_out"}},
      {"/Server/bytes_out", {"<rtmp>", "bytes_out"}},
      {"/Applications/live/camera-1/nclients", {"<name>camera-1</name>", "nclients"}}};
  std::vector<std::string> args = {"watch", server_->nginx().address(), "--count", "3"};
  for (const auto& [path, unused] : shown_as) {
    args.push_back("--match-exact");
    args.push_back(path);
  }
  ProgramResult watch = RunType("nginx-rtmp", args);
  ASSERT_EQ(watch.exit_code, 0) << watch.err;
  // The publisher sent nothing during the watch: the page says the same now.
  const std::string after = server_->Stat();
  std::map<std::string, int> shown;
  for (const WatchedValue& watched : ParseWatchOutput(watch.out)) {
    if (watched.state != "value") continue;
    ASSERT_EQ(shown_as.count(watched.path), 1u) << watched.path;
    const auto& [from, element] = shown_as.at(watched.path);
    EXPECT_EQ(Number(watched.value), Number(ElementAfter(after, from, element).value_or("")))
        << watched.path << " " << watched.value << "\n" << after;
    ++shown[watched.path];
  }
  for (const auto& [path, unused] : shown_as) EXPECT_GE(shown[path], 2) << path << "\n" << watch.out;
  EXPECT_EQ(ElementAfter(after, "<name>camera-1</name>", "nclients"), "2") << "publisher and player";
  EXPECT_GE(Number(ElementAfter(after, "<name>camera-1</name>", "bytes_out").value_or("")), 2 * messages * size)
      << after;
}

}  // namespace
}  // namespace testing_support
