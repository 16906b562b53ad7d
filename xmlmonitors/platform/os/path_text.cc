// The parts of the path services that are the same on every platform: the program folder
// rule and the text operations on paths in their "/" form.
#include "platform/os/paths.h"

#include <algorithm>

#include "platform/os/environment.h"

namespace platform {

std::string ProgramFolder() {
  std::optional<std::string> configured = EnvironmentValue("FEEDPROBE_PROGRAM_DIR");
  std::string folder;
  if (configured && !configured->empty()) {
    folder = AbsolutePath(NativePath(*configured));
    if (folder.back() != '/') folder += '/';
  } else {
    folder = DirectoryOf(HostExecutablePath());
  }
  return folder;
}

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
