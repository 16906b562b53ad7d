// The parts of XmlDocument that do not depend on the engine.
#include "platform/xml/document_object.h"

#include <fstream>
#include <sstream>

namespace platform::xml {

// Builds the refusal text. For size 300000000 and limit 268435456 (256 × 1048576), the suffix "
// (256 MB)" is added. A limit of 1000000 gets no suffix, because it is not a multiple of 1048576.
std::string DocumentTooLargeReason(size_t size, size_t limit) {
  std::string text = "the document is too large: " + std::to_string(size) +
                     " bytes, more than the limit of " + std::to_string(limit) + " bytes";
  // The megabytes only when they are whole.
  constexpr size_t kMegabyte = size_t{1} << 20;
  if (limit >= kMegabyte && limit % kMegabyte == 0) {
    text += " (" + std::to_string(limit / kMegabyte) + " MB)";
  }
  return text;
}

DocumentFile ReadDocumentFile(const std::filesystem::path& path, size_t limit) {
  DocumentFile file;
  std::error_code ignored;
  // A missing path, a directory, or a failed status check all leave the outcome kUnreadable with
  // size 0.
  if (!std::filesystem::is_regular_file(path, ignored)) return file;
  file.size = std::filesystem::file_size(path, ignored);
  // file_size reports failure as uintmax_t(-1). That value skips the limit test, so the read below
  // decides the outcome.
  if (file.size != static_cast<uintmax_t>(-1) && file.size > limit) {
    file.outcome = DocumentFile::Outcome::kTooLarge;
    return file;
  }
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  // The whole file is copied in one insertion. An empty file inserts no characters, which sets
  // failbit on content, so it stays kUnreadable.
  if (stream && (content << stream.rdbuf()) && !stream.bad()) {
    file.outcome = DocumentFile::Outcome::kRead;
    file.bytes = std::move(content).str();
  }
  return file;
}

std::shared_ptr<detail::XmlTree> XmlDocument::CurrentTree() const {
  std::lock_guard<std::mutex> lock(object_->mutex);
  return object_->tree;
}

// Tree and error are written under one lock, so a reader holding the mutex sees both from the same
// load.
void XmlDocument::Replace(std::shared_ptr<detail::XmlTree> tree, XmlParseError error) {
  std::shared_ptr<detail::XmlTree> old;
  std::lock_guard<std::mutex> lock(object_->mutex);
  old = std::move(object_->tree);  // released after the lock, with the last handle to it
  object_->tree = std::move(tree);
  object_->error = std::move(error);
}

// max_bytes is atomic and set without the mutex. Parse, LoadConverted and Load each read it once
// at their start, so a new limit applies only to loads that begin afterwards.
void XmlDocument::SetMaxDocumentBytes(size_t bytes) { object_->max_bytes = bytes; }

XmlParseError XmlDocument::ParseError() const {
  std::lock_guard<std::mutex> lock(object_->mutex);
  return object_->error;
}

// LoadXml and LoadBytes differ only in the text_in_memory flag given to Parse. Both pass an empty
// URL.
bool XmlDocument::LoadXml(const std::string& text) { return Parse(text, std::string(), true); }

bool XmlDocument::LoadBytes(std::string_view bytes) { return Parse(bytes, std::string(), false); }

std::string XmlDocument::Xml() const { return AsNode().Xml(); }

}  // namespace platform::xml
