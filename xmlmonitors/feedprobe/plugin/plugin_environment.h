// The host monitors' view of this plug-in: its clock, configuration file, start-up and
// process-wide settings.
#pragma once

#include <memory>

#include "feedprobe/collection/monitor_environment.h"

namespace feedprobe {

std::shared_ptr<MonitorEnvironment> PluginEnvironment();

}  // namespace feedprobe
