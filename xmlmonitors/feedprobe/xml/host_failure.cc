/*
 * Turns a document loader's failure into the text shown for an unreachable host. FormatHostFailure
 * picks the text by the loader's error kind. For a failed connection, it first checks whether the
 * loader's text already begins with the catalogue's unreachable-host wording, so the message is
 * not wrapped twice.
 */
#include "feedprobe/xml/host_failure.h"

#include "feedprobe/common/error_reporting.h"
#include "feedprobe/resources/string_table.h"
#include "feedprobe/xml/xml_doc_loader.h"

namespace feedprobe {

namespace {

// The transport's own failure texts already say "Cannot reach HOST:PORT: reason"; saying it
// again around them would repeat host and reason.
bool SaysHostUnreachable(const CXmlDocLoader& loader) {
  // The unit separator stands in for the reason. Cutting the formatted message at it leaves the
  // wording that comes before the reason for this host and port.
  const std::string marker = "\x1f";
  std::string text = platform::ProcessCatalogue().Format(kMsgHostUnreachable,
                                                         {loader.host(), loader.port(), marker});
  std::string prefix = text.substr(0, text.find(marker));
  // An empty prefix, as when the message starts with the reason, would match any text, so it
  // counts as no match.
  return !prefix.empty() && loader.error_text().rfind(prefix, 0) == 0;
}

}  // namespace

std::string FormatHostFailure(const CXmlDocLoader& loader) {
  std::string text;
  switch (loader.error_kind()) {
    case kLoaderNoError: text = LoadResourceString(kStrUnspecifiedError); break;
    case kLoaderBadHost: text = LoadResourceString(kStrBadHostName); break;
    case kLoaderConnectFailed:
      text = SaysHostUnreachable(loader)
                 ? loader.error_text()
                 : platform::ProcessCatalogue().Format(
                       kMsgHostUnreachable, {loader.host(), loader.port(), loader.error_text()});
      break;
    case kLoaderNoDocument: text = LoadResourceString(kStrParserNotCreated); break;
    default: text = loader.error_text(); break;
  }
  // The limit counts bytes, not characters.
  if (text.size() > 2047) text.resize(2047);
  return text;
}

}  // namespace feedprobe
