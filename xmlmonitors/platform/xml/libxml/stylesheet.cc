/*
 * Compiles a tree's stylesheet with a cache and turns libxslt's messages into one-line failure
 * texts. Compile runs inside an EngineCall, so parser errors and libxslt's generic messages land
 * in an ErrorLog that CompileFailure reads. Transforms report through OnTransformMessage into
 * their own TransformMessages, which TransformFailure joins with the call's ErrorLog. The compile
 * result, success or failure, is kept on the tree under a mutex and reused while the node and tree
 * version match.
 */
#include "platform/xml/libxml/stylesheet.h"

#include <libxslt/imports.h>
#include <libxslt/xslt.h>

#include <cstdarg>

#include "platform/xml/libxml/tree_walk.h"
#include "platform/xml/libxml/xml_chars.h"
#include "platform/xml/libxml/xml_tree.h"

namespace platform::xml {

std::string CompileFailure(const ErrorLog& log) {
  std::string parser = log.reason.empty() ? std::string() : Located(log.file, log.line, log.reason);
  std::string processor = JoinedLines(log.text);
  if (parser.empty() && processor.empty()) return "the stylesheet could not be compiled";
  // With only one of the two present, the concatenation is just that one, with no separator.
  if (parser.empty() || processor.empty()) return parser + processor;
  return parser + "; " + processor;
}

void OnTransformMessage(void* data, const char* format, ...) {
  auto* messages = static_cast<TransformMessages*>(data);
  if (messages == nullptr || format == nullptr) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatMessage(format, args);
  va_end(args);
  // The instruction running when the message came: xsl:message itself, or the one that failed.
  xmlNodePtr instruction = messages->context != nullptr ? messages->context->inst : nullptr;
  // Only the first message that has an instruction with a document sets the place; later ones
  // leave it.
  if (messages->place.empty() && instruction != nullptr && instruction->doc != nullptr) {
    messages->place =
        Place(ToString(instruction->doc->URL), static_cast<int>(xmlGetLineNo(instruction)));
  }
  // Without an instruction, the text counts as an error.
  AppendBounded(IsXslElement(instruction, "message") ? messages->message : messages->errors, text);
}

std::string TransformFailure(const TransformMessages& messages, const ErrorLog& log) {
  std::string reasons;
  auto add = [&reasons](const std::string& reason) {
    if (!reason.empty()) reasons += (reasons.empty() ? "" : "; ") + reason;
  };
  std::string message = JoinedLines(messages.message);
  if (!message.empty()) add("xsl:message: " + message);
  // libxslt starts each error with a line naming its place, which `place` already says.
  add(JoinedLines(messages.errors, messages.place.empty() ? "" : "runtime error: "));
  // The call's log is used only when the transform itself reported nothing.
  if (reasons.empty()) add(log.Describe("the transformation failed"));
  return messages.place.empty() ? reasons : messages.place + ": " + reasons;
}

bool NeedsSpaceStripping(xsltStylesheetPtr style) {
  for (xsltStylesheetPtr current = style; current != nullptr; current = xsltNextImport(current)) {
    if (current->stripSpaces != nullptr || current->stripAll != 0) return true;
  }
  return false;
}

namespace detail {

std::shared_ptr<const CompiledStylesheet> XmlTree::Compile(xmlNodePtr node) {
  std::lock_guard<std::mutex> lock(stylesheet_mutex);
  uint64_t current = version.load(std::memory_order_relaxed);
  // A hit returns the same shared object, a cached failure included; every change through Changed
  // renews the version, so the next call compiles again.
  if (compiled && compiled_node == node && compiled_version == current) return compiled;

  auto result = std::make_shared<CompiledStylesheet>();
  ErrorLog log;
  EngineCall call(&log);
  // libxslt takes over and changes the document it compiles: it gets a copy.
  xmlDocPtr copy = nullptr;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // The document or its root element compiles a copy of the whole document; any other element
  // becomes the root of a new document that keeps the original URL, so its relative imports
  // resolve as before.
  if (IsDocument(node) || node == root) {
    copy = xmlCopyDoc(doc, 1);
  } else if (IsElement(node)) {
    copy = xmlNewDoc(doc->version);
    if (copy != nullptr) {
      xmlDocSetRootElement(copy, xmlDocCopyNode(node, copy, 1));
      if (doc->URL != nullptr) copy->URL = xmlStrdup(doc->URL);
    }
  }
  // Any other kind of node, or a failed copy, is reported as an empty stylesheet.
  if (copy == nullptr || xmlDocGetRootElement(copy) == nullptr) {
    if (copy != nullptr) xmlFreeDoc(copy);
    result->error = "the stylesheet is empty";
  } else {
    result->style = xsltParseStylesheetDoc(copy);
    if (result->style == nullptr) {
      xmlFreeDoc(copy);  // a failed compile leaves the document to the caller
      result->error = CompileFailure(log);
    } else if (result->style->errors != 0) {
      xsltFreeStylesheet(result->style);
      result->style = nullptr;
      result->error = CompileFailure(log);
    }
  }
  // Kept whatever the outcome, so a broken stylesheet is not recompiled until the tree changes.
  compiled = result;
  compiled_node = node;
  compiled_version = current;
  return compiled;
}

}  // namespace detail

}  // namespace platform::xml
