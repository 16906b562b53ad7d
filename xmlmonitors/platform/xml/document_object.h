// What both engines keep for one XmlDocument object (private to platform/xml).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/xml/dom.h"

namespace platform::xml {

// The current tree, the error of the last load and the size limit, shared by the copies of an
// XmlDocument.
struct XmlDocument::Object {
  mutable std::mutex mutex;
  std::shared_ptr<detail::XmlTree> tree;
  XmlParseError error;
  std::atomic<size_t> max_bytes{kDefaultMaxDocumentBytes};
};

// The reason of a load refused for its size: "the document is too large: N bytes, more than the
// limit of 268435456 bytes (256 MB)".
std::string DocumentTooLargeReason(size_t size, size_t limit);

// A local document file read whole, unless it is larger than the limit (it is not read then)
// or cannot be read.
struct DocumentFile {
  enum class Outcome { kRead, kTooLarge, kUnreadable };
  Outcome outcome = Outcome::kUnreadable;
  uintmax_t size = 0;
  std::string bytes;
};
DocumentFile ReadDocumentFile(const std::filesystem::path& path, size_t limit);

}  // namespace platform::xml
