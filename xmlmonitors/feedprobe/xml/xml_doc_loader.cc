/*
 * Fetches XML documents through an IMonitorTransport or from a file, optionally converting another
 * text format first, optionally transforming the result with a stylesheet, and keeping the root
 * element for callers. Each failure is recorded as a kind, a line and a length-limited text built
 * from the transport's last error, the parser's error or a catalogue message. CreateParser must
 * run before LoadDocument, which returns false without a document. Remote loads and posts also
 * need SetTransport and SetServer. The connection is opened per operation and closed afterwards
 * unless keep_connection_ is set. ReleaseDocument and TakeDocument leave a fresh empty document in
 * place.
 */
#include "feedprobe/xml/xml_doc_loader.h"

#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/xml/engine_version_check.h"
#include "platform/com/memory_stream.h"
#include "platform/com/variant.h"
#include "platform/os/debug_output.h"
#include "platform/os/environment.h"
#include "platform/os/paths.h"

namespace feedprobe {
namespace {

using platform::xml::XmlDocument;
using platform::xml::XmlNode;

// These are caps in bytes. The snippet limit applies to received text quoted in an error, the
// parse limit to error texts from parsing and transforms, and the file limit to catalogue messages
// about files and documents.
constexpr size_t kSnippetLimit = 256;
constexpr size_t kParseTextLimit = 2047;
constexpr size_t kFileTextLimit = 4095;

std::string Cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace

CXmlDocLoader::~CXmlDocLoader() {
  // connection_ is nonzero here only when a kept connection is still open, since every operation
  // otherwise disconnects.
  if (connection_ != 0 && transport_) transport_->disconnect(connection_);
}

// On success, the slot holds a new document; on failure, it is left empty and kLoaderNoDocument is
// recorded.
bool CXmlDocLoader::CreateDocument(std::optional<XmlDocument>& document) {
  document.reset();
  if (platform::xml::XmlEngineAvailable()) {
    XmlDocument created;
    if (created.Created()) document = std::move(created);
  }
  if (!document) {
    RecordError(kLoaderNoDocument);
    return false;
  }
  return true;
}

bool CXmlDocLoader::CreateParser() {
  if (!CreateDocument(document_)) {
    RecordError(kLoaderNoDocument);
    return false;
  }
  return true;
}

void CXmlDocLoader::SetTransport(IMonitorTransport* transport) {
  if (transport) transport->AddRef();
  // Adopt takes over the reference added just above, so the caller keeps its own reference.
  transport_ = platform::ComPtr<IMonitorTransport>::Adopt(transport);
}

void CXmlDocLoader::SetServer(const std::string& host, int32_t port, int32_t flags) {
  host_ = host;
  port_ = port;
  connection_flags_ = flags;
}

void CXmlDocLoader::SetCredentials(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

bool CXmlDocLoader::FetchRoot() {
  if (!document_) return false;
  XmlNode root = document_->DocumentElement();
  if (!root) return false;
  root_ = root;
  return true;
}

bool CXmlDocLoader::Connect(int32_t flags) {
  // A kept connection is reused; otherwise each call opens a new one.
  if (connection_ != 0 && keep_connection_) return true;
  if (!transport_) return false;
  platform::BString host(host_), user(user_), password(password_);
  OLE_HANDLE handle = 0;
  // A handle written by a failed connect is discarded, so connection_ is 0 exactly when connecting
  // failed.
  if (platform::FAILED(
          transport_->connect(host.get(), port_, user.get(), password.get(), flags, &handle)))
    handle = 0;
  connection_ = handle;
  return connection_ != 0;
}

void CXmlDocLoader::DisconnectUnlessKept() {
  if (keep_connection_ || connection_ == 0) return;
  transport_->disconnect(connection_);
  connection_ = 0;
}

bool CXmlDocLoader::ReadDocument(const std::string& target, int32_t& kind) {
  raw_text_.clear();
  // kind advances as each stage passes: connect failed, then transfer failed, then parse failed.
  // After a false return it names the stage that stopped the read.
  kind = kLoaderConnectFailed;
  if (!Connect(connection_flags_)) return false;
  kind = kLoaderTransferFailed;

  auto stream = platform::ComPtr<platform::IStream>::Adopt(platform::CreateMemoryStream());
  platform::Variant destination;
  destination.SetUnknown(stream.get());
  platform::BString url(target);
  bool result = false;
  if (stream &&
      platform::SUCCEEDED(transport_->read(connection_, url.get(), destination.get(), nullptr))) {
    // The received bytes move out of the stream; the parser reads them in place.
    platform::TakeMemoryStreamContent(stream.get(), &raw_text_);
    const platform::xml::XmlConverter* converter = ConverterFor(format_);
    // With no converter for format_, the bytes are parsed as XML.
    result = converter ? document_->LoadConverted(raw_text_, *converter)
                       : document_->LoadBytes(raw_text_);
    if (!result) kind = kLoaderParseFailed;
  }
  DisconnectUnlessKept();
  return result;
}

bool CXmlDocLoader::WriteDocument(const std::string& target, int32_t& kind, std::string* reply,
                                  const std::string& text) {
  kind = kLoaderConnectFailed;
  // Writes connect with mtf_default rather than the flags passed to SetServer.
  if (!Connect(mtf_default)) return false;
  kind = kLoaderTransferFailed;
  platform::Variant source, answer;
  source.SetString(text);
  platform::BString url(target);
  bool result = platform::SUCCEEDED(
      transport_->write(connection_, url.get(), source.get(), answer.get(), nullptr));
  // A reply that is not a string comes back as "".
  if (reply != nullptr) {
    *reply = answer.value().vt == platform::VT_BSTR ? platform::BstrToUtf8(answer.value().bstrVal)
                                                    : std::string();
  }
  DisconnectUnlessKept();
  return result;
}

bool CXmlDocLoader::TransformInPlace(const XmlNode& stylesheet) {
  std::optional<XmlDocument> output;
  if (!CreateDocument(output)) return false;
  std::string why;
  // The error is recorded here directly, not through RecordError, since the parser reports no
  // error for a transform.
  if (!document_->TransformNodeToObject(stylesheet, *output, &why)) {
    // The untransformed document is no result: the load fails with the stylesheet's reason.
    error_kind_ = kLoaderParseFailed;
    error_line_ = 0;
    error_text_ = Cut("The transformation failed: " + why, kParseTextLimit);
    platform::DebugOutput("Transformation failed!\r\n");
    platform::DebugOutput(error_text_ + "\r\n");
    return false;
  }
  // The transformed output replaces the loaded document, so root_ and later reads see only the
  // output.
  document_ = std::move(output);
  // A result whose root is a stylesheet means the engine did not understand the stylesheet.
  XmlNode root = document_->DocumentElement();
  if (root && root.Name() == "xsl:stylesheet") ShowEngineVersionWarning();
  // The plug-in reads its own vocabulary by plain names; a namespace on the stylesheet's output
  // would keep every identity path from selecting anything.
  removed_namespaces_ = document_->RemoveElementNamespaces();
  if (!removed_namespaces_.empty() && platform::DebugOutputEnabled()) {
    std::string names;
    for (const std::string& name : removed_namespaces_) names += " " + name;
    platform::DebugOutput("Namespaces removed from the transformed document:" + names + "\r\n");
  }
  return true;
}

bool CXmlDocLoader::LoadDocument(const std::string& target, const XmlNode& stylesheet,
                                 bool direct) {
  if (!document_) return false;
  int32_t kind = kLoaderParseFailed;
  // A direct load reads no received text; clearing it keeps an earlier reply from appearing as the
  // snippet in this error.
  if (direct) raw_text_.clear();
  bool loaded =
      direct ? document_->Load(target, ConverterFor(format_)) : ReadDocument(target, kind);
  if (!loaded) {
    RecordError(kind);
    // This overwrites the text and line from RecordError with the file name, line and parser
    // reason.
    if (direct) RecordFileError(target);
    return false;
  }
  if (stylesheet && !TransformInPlace(stylesheet)) return false;
  return FetchRoot();
}

void CXmlDocLoader::ReleaseDocument() {
  // root_ belongs to the document about to be replaced, so it is cleared first.
  root_ = XmlNode();
  if (document_) CreateDocument(document_);
  ReleaseReceivedText();
}

void CXmlDocLoader::ReleaseReceivedText() {
  // A host monitor keeps its loaders for as long as it lives; the text of a document it no
  // longer holds would stay with them, at its peak capacity.
  std::string().swap(raw_text_);
}

bool CXmlDocLoader::Post(const std::string& target, const XmlNode& stylesheet,
                         std::string* reply) {
  if (!document_) return false;
  std::string body;
  // A failed body build records no error kind.
  if (!PostBody(*document_, stylesheet, &body)) return false;
  return PostText(target, body, reply);
}

bool CXmlDocLoader::PostBody(XmlDocument& document, const XmlNode& stylesheet,
                             std::string* body) {
  std::optional<XmlDocument> output;
  if (stylesheet) {
    if (!CreateDocument(output)) return false;
    std::string why;
    // After a failed transform the empty output document is what gets sent.
    if (!document.TransformNodeToObject(stylesheet, *output, &why))
      platform::DebugOutput("Transformation failed!\r\n");
  }
  // The source document's root is checked even when a stylesheet was applied; without it, nothing
  // is posted.
  if (!document.DocumentElement()) return false;
  *body = output ? output->AsNode().Xml() : document.Xml();
  return true;
}

bool CXmlDocLoader::PostText(const std::string& target, const std::string& body,
                             std::string* reply) {
  int32_t kind = kLoaderConnectFailed;
  bool written = WriteDocument(target, kind, reply, body);
  if (!written) RecordError(kind);
  return written;
}

std::optional<XmlDocument> CXmlDocLoader::TakeDocument() {
  std::optional<XmlDocument> taken = std::move(document_);
  root_ = XmlNode();
  // The caller gets the loaded document, and the loader keeps working with a new empty one.
  CreateDocument(document_);
  ReleaseReceivedText();
  return taken;
}

void CXmlDocLoader::RecordFileError(const std::string& location) {
  if (!document_) return;
  platform::xml::XmlParseError parse_error = document_->ParseError();
  std::string file = location.rfind("file://", 0) == 0 ? location.substr(7) : location;
  error_line_ = parse_error.line;
  // An engine that knows no line (Wine's MSXML) gives 0: then the file and the reason only.
  std::string where = parse_error.line > 0 ? file + ", line " + std::to_string(parse_error.line)
                                           : file;
  std::string reason = parse_error.reason.empty() ? "not valid XML" : parse_error.reason;
  error_text_ = Cut(where + ": " + reason, kParseTextLimit);
}

void CXmlDocLoader::RecordError(int32_t kind) {
  error_kind_ = kind;
  error_text_.clear();
  error_line_ = 0;
  if (kind == kLoaderConnectFailed || kind == kLoaderTransferFailed) {
    if (!transport_) return;
    int32_t code = 0;
    platform::BString message;
    if (platform::SUCCEEDED(transport_->getLastError(0, &code, message.out())))
      error_text_ = message.Utf8();
    return;
  }
  if (!document_) {
    error_text_ = Cut(platform::ProcessCatalogue().Format(kMsgNoXmlDocument,
                                                          {platform::ComputerName()}),
                      kFileTextLimit);
    return;
  }
  platform::xml::XmlParseError parse_error = document_->ParseError();
  // A document without a parse error leaves the text empty and the line at 0.
  if (parse_error.code == 0 && parse_error.reason.empty()) return;
  error_line_ = parse_error.line;
  // Longer text keeps its first 253 bytes plus "...", so a snippet never exceeds 256 bytes.
  std::string snippet = raw_text_.size() <= kSnippetLimit
                            ? raw_text_
                            : raw_text_.substr(0, kSnippetLimit - 3) + "...";
  error_text_ = Cut(platform::ProcessCatalogue().Format(
                        kMsgBadXmlAnswer,
                        {host_, port_, parse_error.line, parse_error.reason, snippet}),
                    kParseTextLimit);
}

bool loadXMLFromFile(const std::string& relative_path, CXmlDocLoader& loader,
                     std::string& error_text, bool report) {
  // Each call starts from a fresh document, dropping anything the loader held before.
  if (!loader.CreateParser()) return false;
  std::string full_path = ConfiguredFilePath(relative_path);
  if (!platform::FileExists(full_path)) {
    if (report) {
      error_text = Cut(platform::ProcessCatalogue().Format(kMsgFileMissing,
                                                           {full_path, "loadXMLFromFile"}),
                       kFileTextLimit);
    }
    return false;
  }
  bool loaded = loader.LoadDocument("file://" + full_path, XmlNode(), true);
  if (!loaded && report) {
    error_text = Cut(platform::ProcessCatalogue().Format(
                         kMsgFileNotLoaded,
                         {full_path, loader.error_text(), loader.error_kind(), "loadXMLFromFile"}),
                     kFileTextLimit);
  }
  return loaded;
}

bool loadStylesheetFromFile(const std::string& relative_path, CXmlDocLoader& loader,
                            std::string& error_text) {
  if (!loadXMLFromFile(relative_path, loader, error_text, true)) return false;
  std::string why;
  // The stylesheet loads as an ordinary document first. A compile failure is reported as a parse
  // failure, with the compiler's reason.
  if (platform::xml::CompileStylesheet(loader.root_node(), &why)) return true;
  error_text = Cut(platform::ProcessCatalogue().Format(
                       kMsgFileNotLoaded, {ConfiguredFilePath(relative_path), why,
                                           static_cast<int32_t>(kLoaderParseFailed),
                                           "loadXMLFromFile"}),
                   kFileTextLimit);
  return false;
}

}  // namespace feedprobe
