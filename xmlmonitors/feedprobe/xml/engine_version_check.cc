/*
 * Warns in a message box that the XML engine is too old. The caption is the product name from the
 * General section of the product file, or a built-in default when that entry is absent.
 */
#include "feedprobe/xml/engine_version_check.h"

#include <string>

#include "feedprobe/common/configuration.h"
#include "feedprobe/resources/string_table.h"
#include "platform/ui/dialog.h"
#include "platform/os/profile.h"

namespace feedprobe {

void ShowEngineVersionWarning() {
  std::string caption =
      platform::ReadProfileString(GetProductFilePath(), "General", "ProductName", "Ombrelay", 2049);
  platform::ui::ShowMessageBox(nullptr, LoadResourceString(kStrEngineTooOld), caption);
}

}  // namespace feedprobe
