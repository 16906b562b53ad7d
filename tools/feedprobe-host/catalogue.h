// The counters of a host as GetMeasurementsCollection describes them: the plug-in's annotated
// metric list, read with a small scanner of its own (the host tool has no XML library).
#pragma once

#include <string>
#include <vector>

#include "login.h"
#include "plugin.h"

namespace fphost {

// A gauge goes up and down; a counter (type="counter" in the list) only grows, so its rate
// per second is what a reader wants.
enum class CounterKind { kGauge, kCounter };

struct Counter {
  std::string id;           // measurement identifier
  std::string path;         // display path, names escaped ($quot; kept); see DisplayPath
  std::string description;  // already with real quotation marks
  CounterKind kind = CounterKind::kGauge;
};

// The `counter` elements of an annotated metric list, in document order.
std::vector<Counter> ParseCollection(const std::string& xml);

// The display path of an identity path: the display name (name, else class, else element) of
// each step below the root, with \ written \\ and / written \/ inside a name, so that a name
// "a/b" is not read as "b" inside "a". `published` (the plug-in's own display path, which
// hosts receive unescaped) when the identifier is no identity path.
std::string DisplayPath(const std::string& id, const std::string& published);

// A display path as it is shown: "$quot;" becomes a quotation mark.
std::string Shown(const std::string& path);

// Calls GetMeasurementsCollection for the host; HostError with the plug-in's text on failure.
// The raw text goes to *xml when given.
std::vector<Counter> LoadCollection(const Plugin& plugin, const Login& login,
                                    const std::string& host, std::string* xml = nullptr);

}  // namespace fphost
