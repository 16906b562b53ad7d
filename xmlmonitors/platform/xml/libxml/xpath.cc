/*
 * Runs an XPath query from a context node of a libxml2 document and returns the selected nodes in
 * document order, at most `limit` of them. The context, the compiled expression and the result are
 * each held by a unique_ptr with their libxml2 free function, so every early return frees what was
 * made. A failure gives an empty list and, when error is given, log.Describe's text with a fixed
 * fallback.
 */
#include "platform/xml/libxml/xpath.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "platform/xml/libxml/engine_messages.h"
#include "platform/xml/libxml/xml_chars.h"

namespace platform::xml {

std::vector<xmlNodePtr> Evaluate(xmlDocPtr doc, xmlNodePtr context_node, const std::string& query,
                                 size_t limit, std::string* error) {
  ErrorLog log;
  EngineCall call(&log);
  std::vector<xmlNodePtr> found;
  auto refuse = [&](const char* fallback) {
    if (error != nullptr) *error = log.Describe(fallback);
    return std::vector<xmlNodePtr>();
  };
  std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
      xmlXPathNewContext(doc), xmlXPathFreeContext);
  if (!context) return refuse("out of memory");
  context->node = context_node;
  std::unique_ptr<xmlXPathCompExpr, decltype(&xmlXPathFreeCompExpr)> compiled(
      xmlXPathCtxtCompile(context.get(), Chars(query)), xmlXPathFreeCompExpr);
  if (!compiled) return refuse("the query is not valid XPath");
  std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
      xmlXPathCompiledEval(compiled.get(), context.get()), xmlXPathFreeObject);
  if (!result) return refuse("the query could not be evaluated");
  if (result->type != XPATH_NODESET) return refuse("the query does not select nodes");
  // Success is recorded before the set is read: an empty or null node set is a success with no
  // nodes.
  if (error != nullptr) error->clear();
  xmlNodeSetPtr nodes = result->nodesetval;
  if (nodes == nullptr) return found;
  // Sorting comes before the limit cuts the set, so a limit of 1 keeps the node that is first in
  // the document.
  xmlXPathNodeSetSort(nodes);
  for (int i = 0; i < nodes->nodeNr && found.size() < limit; ++i) {
    // Namespace nodes are copies owned by the result; they cannot outlive it.
    if (nodes->nodeTab[i]->type != XML_NAMESPACE_DECL) found.push_back(nodes->nodeTab[i]);
  }
  return found;
}

}  // namespace platform::xml
