// Debugger output on Windows: every line goes to OutputDebugString (a debugger shows it; it
// costs little when none is attached) and, as on every platform, to the FEEDPROBE_DEBUG_OUTPUT
// file when that is set.
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/os/debug_output.h"
#include "platform/os/environment.h"

namespace platform {

bool DebugOutputEnabled() {
  return IsDebuggerPresent() || !EnvironmentValue("FEEDPROBE_DEBUG_OUTPUT").value_or("").empty();
}

void DebugOutput(const std::string& text) {
  OutputDebugStringA(text.c_str());
  std::string target = EnvironmentValue("FEEDPROBE_DEBUG_OUTPUT").value_or("");
  if (target.empty()) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::FILE* file = target == "-" ? stderr : std::fopen(target.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
  if (file != stderr) std::fclose(file);
}

}  // namespace platform
