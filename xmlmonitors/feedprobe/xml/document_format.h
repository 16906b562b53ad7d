// The notation a monitored server publishes its metric list or data in (ListFormat,
// DataFormat): XML, JSON or the Prometheus text format. The loader reads JSON and Prometheus
// text into XML trees, so the stylesheets see every server as XML.
#pragma once

#include <optional>
#include <string>

#include "platform/xml/dom.h"

namespace feedprobe {

enum class DocumentFormat { kXml, kJson, kPrometheus };

// The format a configuration value names ("xml", "json", "prometheus" in any letter case; an
// empty value is XML); none for any other value.
std::optional<DocumentFormat> ParseDocumentFormat(const std::string& value);
// The values ParseDocumentFormat accepts, for a failure text: "xml, json, prometheus".
const char* AcceptedDocumentFormats();

// The converter that reads the format; none for XML, which the engine parses itself.
const platform::xml::XmlConverter* ConverterFor(DocumentFormat format);

}  // namespace feedprobe
