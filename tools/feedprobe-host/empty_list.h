// A list without counters is a failure for test and list: a server that answers 200 with a
// refusal document (a missing status password, for example) would otherwise pass as healthy.
#pragma once

#include <string>

#include "plugin.h"

namespace fphost {

// Throws HostError when the plug-in's check finds no counter in the server's list, naming the
// list stylesheet and the start of the server's list document.
void RequireCounters(const Plugin& plugin, const std::string& host,
                     const std::string& encoded_login);

// The same for a list already known to be empty: throws in any case.
[[noreturn]] void FailForEmptyList(const Plugin& plugin, const std::string& host,
                                   const std::string& encoded_login);

}  // namespace fphost
