// The JSON converter on arbitrary bytes: a document it accepts must serialise to XML that
// parses again (every name, text and value it built is one XML can hold).
#include <cstdlib>

#include "feedprobe/xml/json_to_xml.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::xml::XmlDocument document;
  if (!document.LoadConverted(fuzz_support::Text(data, size), feedprobe::JsonToXml())) return 0;
  platform::xml::XmlDocument again;
  if (!again.LoadXml(document.Xml())) std::abort();
  return 0;
}
