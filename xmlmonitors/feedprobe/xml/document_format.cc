/*
 * Maps configuration values to document formats, and each format to the converter that turns it
 * into an XML tree. Values are compared as a lowercased copy, so "JSON" and "Json" both name JSON.
 */
#include "feedprobe/xml/document_format.h"

#include <algorithm>
#include <cctype>

#include "feedprobe/xml/json_to_xml.h"
#include "feedprobe/xml/prometheus_to_xml.h"

namespace feedprobe {

std::optional<DocumentFormat> ParseDocumentFormat(const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // An unset value falls back to XML.
  if (lower.empty() || lower == "xml") return DocumentFormat::kXml;
  if (lower == "json") return DocumentFormat::kJson;
  if (lower == "prometheus") return DocumentFormat::kPrometheus;
  return std::nullopt;
}

const char* AcceptedDocumentFormats() { return "xml, json, prometheus"; }

const platform::xml::XmlConverter* ConverterFor(DocumentFormat format) {
  switch (format) {
    case DocumentFormat::kXml: return nullptr;
    case DocumentFormat::kJson: return &JsonToXml();
    case DocumentFormat::kPrometheus: return &PrometheusTextToXml();
  }
  // Reached only for a value outside the enumeration, such as one cast from an integer.
  return nullptr;
}

}  // namespace feedprobe
