// FeedprobeValueText: the text of a measurement's newest value as the server's document gave
// it, so that a host can tell a value cut to its leading number from a whole one.
#pragma once

#include <cstdint>

namespace feedprobe {

// 0 text copied; 1 no value yet; 2 host not registered.
int32_t ValueText(const char* identifier, const char* host, char* value_text, int32_t capacity,
                  int32_t* wholly_a_number);

}  // namespace feedprobe
