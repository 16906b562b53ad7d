// XPath 1.0 evaluation on a libxml2 tree.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace platform::xml {

// The nodes the query selects from context_node, in document order, at most `limit`; none with
// the reason in *error when the query is not valid or selects no node set.
std::vector<xmlNodePtr> Evaluate(xmlDocPtr doc, xmlNodePtr context_node, const std::string& query,
                                 size_t limit, std::string* error);

}  // namespace platform::xml
