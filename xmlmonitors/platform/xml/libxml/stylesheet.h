// Compiled stylesheets, kept per stylesheet tree (XmlTree::Compile), and the messages of a
// transform.
#pragma once

#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <string>

#include "platform/xml/libxml/engine_messages.h"

namespace platform::xml {

struct CompiledStylesheet {
  CompiledStylesheet() = default;
  CompiledStylesheet(const CompiledStylesheet&) = delete;
  CompiledStylesheet& operator=(const CompiledStylesheet&) = delete;
  ~CompiledStylesheet() {
    if (style != nullptr) xsltFreeStylesheet(style);
  }
  xsltStylesheetPtr style = nullptr;  // owns the copy of the stylesheet document
  std::string error;                  // why it did not compile
};

// Why a stylesheet did not compile: the first parser error with its file and line (a broken
// imported or included file) and libxslt's messages, which name the stylesheet file, the line
// and the element of each compilation error.
std::string CompileFailure(const ErrorLog& log);

// The messages of one transform, collected by its transform context's error handler: every
// transform has its own, so transforms running on many threads at once never mix them.
struct TransformMessages {
  xsltTransformContextPtr context = nullptr;
  std::string place;    // stylesheet file and line of the instruction that reported first
  std::string errors;   // libxslt's error messages
  std::string message;  // the text of xsl:message
};

// The error handler of a transform context; data is its TransformMessages.
void OnTransformMessage(void* data, const char* format, ...);

// Why a transform failed: where in the stylesheet, the text of xsl:message when there is one,
// and the processor's reason.
std::string TransformFailure(const TransformMessages& messages, const ErrorLog& log);

// Whether the stylesheet or one it imports strips white space from its input.
bool NeedsSpaceStripping(xsltStylesheetPtr style);

}  // namespace platform::xml
