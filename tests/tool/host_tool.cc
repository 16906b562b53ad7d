/*
 * Runs the staged feedprobe-host as a child process, and starts the demo server for tests to
 * probe. Each run gets an environment that clears FEEDPROBE_PROGRAM_DIR and FEEDPROBE_PASSWORD. A
 * JSON watch is scanned round by round for a host failure. The demo server listens on a port the
 * system picks, and its address comes from its "listening on " line.
 */
#include "tool/host_tool.h"

#include <stdexcept>

namespace testing_support {

std::string HostToolPath() { return std::string(FEEDPROBE_STAGE_DIR) + "/bin/feedprobe-host"; }

std::map<std::string, std::string> HostToolEnvironment(
    const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> environment = {{"FEEDPROBE_PROGRAM_DIR", ""},
                                                     {"FEEDPROBE_PASSWORD", ""}};
  // Entries of extra are applied last, so they override the two defaults above.
  for (const auto& [name, value] : extra) environment[name] = value;
  return environment;
}

ProgramResult RunHostTool(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_environment) {
  std::vector<std::string> argv = {HostToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, HostToolEnvironment(extra_environment));
}

std::optional<FailedRound> WaitForHostFailure(ChildProcess& watch) {
  // Starts at round 3 because callers stop the server after round 2 arrives; at most five rounds,
  // 10 seconds each.
  for (int round = 3; round < 8; ++round) {
    std::optional<std::string> line =
        watch.WaitForLine("{\"round\": " + std::to_string(round) + ",", std::chrono::seconds(10));
    // A round that never arrives ends the search at once.
    if (!line) return std::nullopt;
    if (line->find("host failure") != std::string::npos) return FailedRound{round, *line};
  }
  return std::nullopt;
}

DemoServer::DemoServer()
    : process_(std::make_unique<ChildProcess>(std::vector<std::string>{
          FEEDPROBE_DEMO_SERVER, "--listen", "127.0.0.1:0", "--user", "demo", "--password",
          "demo"})) {
  std::optional<std::string> address =
      process_->WaitForLine("listening on ", std::chrono::seconds(20));
  // Throwing makes the test fail at construction, with the server's stderr in the message.
  if (!address) throw std::runtime_error("the demo server did not start: " + process_->err());
  address_ = *address;
}

}  // namespace testing_support
