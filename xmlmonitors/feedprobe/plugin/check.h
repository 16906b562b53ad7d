// The check of a monitor type against a server (or local files): the steps of a list pass and
// a data pass through the plug-in's transport and configured stylesheets, and an XML report of
// what they gave and what is wrong with it, for the person who writes the stylesheets.
#pragma once

#include <cstdint>

namespace feedprobe {

// FeedprobeCheckHost: 0 nothing is wrong, 1 the report names problems (*report receives it in
// both cases), 2 no report (the text says why: not started, options not understood).
int32_t CheckHost(const char* host, const char* encoded_login, const char* options,
                  char** report, char* text, int32_t capacity);

}  // namespace feedprobe
