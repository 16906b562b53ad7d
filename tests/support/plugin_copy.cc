/*
 * Copies the staged feedprobe library into the folder's bin directory under the monitor type's
 * name and loads it. Init calls InitMonitor with zeros for the first four arguments and a
 * 1024-byte message buffer.
 */
#include "support/plugin_copy.h"

#include <vector>

namespace testing_support {

PluginCopy::PluginCopy(const ProgramFolder& folder, const std::string& type)
    : path_(folder.bin() + type + platform::kDynamicLibrarySuffix) {
  CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/bin/feedprobe" + platform::kDynamicLibrarySuffix,
           path_);
  // A load failure throws, so any constructed object holds a loaded library.
  if (!library_.Open(path_)) throw std::runtime_error("cannot load " + path_ + ": " + library_.Error());
}

int32_t PluginCopy::Init(std::string* text, int32_t* documents_loaded) const {
  std::vector<char> buffer(1024, '\0');
  int32_t result = Get<decltype(::InitMonitor)>("InitMonitor")(
      0, 0, 0, 0, documents_loaded, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (text != nullptr) *text = buffer.data();
  return result;
}

}  // namespace testing_support
