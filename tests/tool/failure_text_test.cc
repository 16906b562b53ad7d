// The plug-in's failure texts as a user of feedprobe-host reads them: the request target
// joined to host:port with its "/", and each reason of the transport said once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "support/monitor_fixture.h"
#include "tool/host_tool.h"

namespace testing_support {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The tomcat type's list URL is "manager/status?XML=true", without a leading "/".
TEST(HostToolFailureText, HttpStatusNamesTheTargetAfterHostAndPort) {
  DemoServer demo;
  const std::string& host = demo.address();
  ProgramResult result = RunHostTool({"-m", "tomcat", "list", host});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "feedprobe-host: " + host + ": the counters cannot be read: The server " + host +
                " answered HTTP 401 Unauthorized to the request for " + host +
                "/manager/status?XML=true. Check the URL in the monitor configuration and the "
                "login information (IHTTPTransportImpl::__doHttpRequest->HttpQueryInfo).\n");
}

// The client library's reason ("Couldn't connect to server") once, with the location of the
// failed call, wherever the plug-in passes the text on: TestMachine, the list, the check's
// list and data passes.
TEST(HostToolFailureText, UnreachableServerReasonOnce) {
  const std::string nobody = "127.0.0.1:" + std::to_string(FreePort());
  const std::string reason = "Couldn't connect to server";
  for (const char* command : {"test", "list", "check"}) {
    ProgramResult result = RunHostTool({"-m", "tomcat", command, nobody});
    EXPECT_EQ(result.exit_code, 1) << command;
    const std::string& text = std::string(command) == "check" ? result.out : result.err;
    const std::string line = text.substr(text.find("Cannot reach"));
    const std::string first = line.substr(0, line.find('\n'));
    EXPECT_EQ(Occurrences(first, "Cannot reach " + nobody + ": "), 1u) << first;
    EXPECT_EQ(Occurrences(first, reason), 1u) << first;
    EXPECT_THAT(first, ContainsRegex(
        "\\. \\(IHTTPTransportImpl::__doHttpRequest->HttpSendRequest\\)$")) << first;
  }
}

// A server that goes away while watched: the data pass's host failure says host and reason
// once.
TEST(HostToolFailureText, HostFailureOfAWatchSaysTheReasonOnce) {
  DemoServer demo;
  ChildProcess watch({HostToolPath(), "-m", "tomcat", "watch", demo.address(), "--user", "demo",
                      "--password", "demo", "--path", "/JVM/Memory/used", "--format", "json"},
                     HostToolEnvironment());
  ASSERT_TRUE(watch.WaitForLine("{\"round\": 2,", std::chrono::seconds(30))) << watch.err();
  demo.Stop();
  std::optional<FailedRound> failure = WaitForHostFailure(watch);
  ASSERT_TRUE(failure) << watch.out() << watch.err();
  EXPECT_EQ(Occurrences(failure->line, "Cannot reach " + demo.address()), 1u) << failure->line;
  EXPECT_EQ(Occurrences(failure->line, "Couldn't connect to server"), 1u) << failure->line;
  EXPECT_EQ(watch.Stop(SIGINT), 0) << watch.err();
}

}  // namespace
}  // namespace testing_support
