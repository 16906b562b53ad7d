#include "platform/xml/libxml/parse.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>

namespace platform::xml {
namespace {

// libxml2 never loads an external resource with these options: no network, no external DTD,
// no external entity (they load only with XML_PARSE_NOENT or DTD loading/validation).
// XML_PARSE_HUGE stays off, so the parser's limits on entity amplification, depth and text
// size apply.
constexpr int kSafeOptions = XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

// Documents reach the parser in pieces of this size. Handed over whole, a document of more than
// 10 MB trips the parser's lookup limit as soon as a start tag makes it look ahead; in pieces the
// parser drops what it has consumed and never holds more than a piece and an unfinished token.
// One megabyte keeps ordinary documents in one piece and parses them as fast as reading them
// whole did (bench/performance-notes.md).
constexpr size_t kParseChunkBytes = 1024 * 1024;

struct EntityScan {
  bool any = false;
  bool external = false;
};

void ScanEntity(void* payload, void* data, const xmlChar*) {
  auto* scan = static_cast<EntityScan*>(data);
  auto* entity = static_cast<xmlEntityPtr>(payload);
  scan->any = true;
  if (entity->etype != XML_INTERNAL_GENERAL_ENTITY &&
      entity->etype != XML_INTERNAL_PARAMETER_ENTITY &&
      entity->etype != XML_INTERNAL_PREDEFINED_ENTITY) {
    scan->external = true;
  }
}

EntityScan ScanEntities(xmlDocPtr doc) {
  EntityScan scan;
  if (doc->intSubset != nullptr) {
    if (doc->intSubset->entities != nullptr) {
      xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities), ScanEntity, &scan);
    }
    if (doc->intSubset->pentities != nullptr) {
      xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->pentities), ScanEntity, &scan);
    }
  }
  return scan;
}

xmlDocPtr ParseOnce(std::string_view bytes, const char* url, bool utf8, int options,
                    ErrorLog& log) {
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(
      xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, url), xmlFreeParserCtxt);
  if (!context) {
    log.AddError(XML_ERR_NO_MEMORY, 0, "out of memory");
    return nullptr;
  }
  xmlCtxtUseOptions(context.get(), options);
  if (utf8) xmlSwitchToEncoding(context.get(), xmlFindCharEncodingHandler("UTF-8"));
  for (size_t offset = 0;;) {
    size_t size = std::min(kParseChunkBytes, bytes.size() - offset);
    bool last = offset + size == bytes.size();
    xmlParseChunk(context.get(), bytes.data() + offset, static_cast<int>(size), last ? 1 : 0);
    offset += size;
    // The first error decides; the rest of the document is not worth reading.
    if (last || !context->wellFormed || context->disableSAX) break;
  }
  xmlDocPtr doc = context->myDoc;
  context->myDoc = nullptr;
  // A parser that stopped building the tree (a text over its size limit, say) leaves a cut
  // document behind, even when what it read so far was well-formed.
  if (doc != nullptr && (!context->wellFormed || context->disableSAX)) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (doc == nullptr) {
    log.AddError(context->errNo, 0, "the document could not be parsed");
  }
  return doc;
}

}  // namespace

DocOwner ParseSafely(std::string_view bytes, const std::string& url, bool text_in_memory,
                     ErrorLog& log) {
  const char* base = url.empty() ? nullptr : url.c_str();
  int options = kSafeOptions | (text_in_memory ? XML_PARSE_IGNORE_ENC : 0);
  DocOwner doc(ParseOnce(bytes, base, text_in_memory, options, log));
  if (!doc) return nullptr;
  EntityScan scan = ScanEntities(doc.get());
  if (scan.any && !scan.external) {
    doc.reset(ParseOnce(bytes, base, text_in_memory, options | XML_PARSE_NOENT, log));
    if (!doc) return nullptr;
  }
  StripBlankText(doc.get());
  return doc;
}

}  // namespace platform::xml
