/*
 * Starts a program from a split command line with posix_spawnp, passing on this process's
 * environment and changing into the working folder in the child, then tracks the child by its pid.
 * Wait polls waitpid without blocking, Kill sends SIGKILL and blocks until the child is collected,
 * and the destructor leaves a still-running child to a detached thread that reaps it. reaped_
 * turns all three into no-ops once the child has been collected, so waitpid is not called for that
 * pid again.
 */
#include "platform/os/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace platform {

std::unique_ptr<Process> Process::Start(const std::string& command_line,
                                        const std::string& working_folder, std::string* error) {
  std::vector<std::string> arguments = SplitCommandLine(command_line);
  if (arguments.empty()) {
    if (error) *error = "empty command line";
    return nullptr;
  }
  std::vector<char*> argv;
  // argv points into the buffers of arguments, so arguments must stay alive and unchanged until
  // posix_spawnp returns.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!working_folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return nullptr;
  }
  // A program that cannot be executed (or a folder that does not exist) ends at once with 127.
  return std::unique_ptr<Process>(new Process(pid));
}

Process::~Process() {
  if (reaped_) return;
  pid_t pid = pid_;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return;
  // The thread copies only the pid, so it does not touch this object after the destructor returns;
  // it blocks until the child ends.
  std::thread([pid] {
    int ignored = 0;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool Process::Wait(uint32_t timeout_ms, int* exit_code) {
  if (reaped_) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      if (exit_code)
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // Any waitpid failure other than an interrupted call ends the wait with false; a zero timeout
    // makes exactly one check.
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Process::Kill() {
  if (reaped_) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace platform
