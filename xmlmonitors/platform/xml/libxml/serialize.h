// Markup of a libxml2 node.
#pragma once

#include <libxml/tree.h>

#include <string>

namespace platform::xml {

// The node's markup; a document's with its XML declaration when its text had one.
std::string Serialize(xmlNodePtr node);

}  // namespace platform::xml
