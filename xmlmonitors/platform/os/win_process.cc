// Starting programs on Windows: CreateProcess with the command line as it is, so the program
// splits it by the same quoting rules that SplitCommandLine documents. No shell sees it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/os/process.h"

namespace platform {

std::unique_ptr<Process> Process::Start(const std::string& command_line,
                                        const std::string& working_folder, std::string* error) {
  if (SplitCommandLine(command_line).empty()) {
    if (error) *error = "empty command line";
    return nullptr;
  }
  // CreateProcessA may write into the command line.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  std::string folder = working_folder;
  std::replace(folder.begin(), folder.end(), '/', '\\');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    if (error) *error = "cannot start the program (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  CloseHandle(info.hThread);
  std::unique_ptr<Process> process(new Process(static_cast<pid_t>(info.dwProcessId)));
  process->handle_ = info.hProcess;
  return process;
}

// Windows keeps no zombie: closing the handle is all that is left to do.
Process::~Process() { CloseHandle(static_cast<HANDLE>(handle_)); }

bool Process::Wait(uint32_t timeout_ms, int* exit_code) {
  if (WaitForSingleObject(static_cast<HANDLE>(handle_), timeout_ms) != WAIT_OBJECT_0) return false;
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
  if (exit_code) *exit_code = static_cast<int>(code);
  return true;
}

void Process::Kill() {
  if (reaped_) return;
  TerminateProcess(static_cast<HANDLE>(handle_), 1);
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  reaped_ = true;
}

}  // namespace platform
