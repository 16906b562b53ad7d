// Parsing untrusted bytes into a libxml2 tree.
#pragma once

#include <string>
#include <string_view>

#include "platform/xml/libxml/engine_messages.h"
#include "platform/xml/libxml/tree_walk.h"

namespace platform::xml {

// Parses untrusted bytes. Internal entities are expanded by a second parse, and only when the
// document declares no external entity, so that expansion can never load anything.
// Whitespace-only text is dropped. Errors go to `log`; call inside an EngineCall.
DocOwner ParseSafely(std::string_view bytes, const std::string& url, bool text_in_memory,
                     ErrorLog& log);

}  // namespace platform::xml
