/*
 * Implements the HTTP and HTTPS monitor transport as an aggregatable COM object that callers reach
 * either through its vtable or through IDispatch, where Invoke checks the arguments against the
 * type library and then calls the same methods. initialize creates the shared client. connect
 * builds a connection record under a new handle. read and write look that record up and run
 * DoHttpRequest, which retries HTTPS sends with client certificates or an accepted unknown
 * authority and files every failure in a per-thread record that getLastError reads. One mutex
 * guards the handle table and the client, and records are shared pointers so that a disconnect
 * cannot free a connection a request is still using.
 */
#include "feedprobe/transport/http_transport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "feedprobe/common/configuration.h"
#include "feedprobe/common/error_reporting.h"
#include "feedprobe/common/host_count.h"
#include "feedprobe/common/request_headers.h"
#include "feedprobe/resources/transport_type_library.h"
#include "feedprobe/transport/monitor_transport.h"
#include "feedprobe/transport/transport_errors.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "platform/inet/http_client.h"
#include "platform/inet/url.h"
#include "platform/os/open_file_limit.h"
#include "platform/os/paths.h"

namespace feedprobe {
namespace {

using platform::HRESULT;
using platform::IID;
using platform::ULONG;
namespace inet = platform::inet;

constexpr const char* kUserAgent = "Mozilla/4.5 [en] (WinNT; I)";
// Upper bound on sends for one request. Only an HTTPS failure that a changed option might cure
// leads to another send, so a plain HTTP request is sent once.
constexpr int kMaxSends = 10;
// Most bytes of a write answer handed back to the caller: a 5000-byte reply comes back as its
// first 4095 bytes.
constexpr size_t kWriteResponseLimit = 4095;
constexpr const char* kXmlContentType = "Content-Type: application/xml";
// Location strings appended to recorded failure texts; callers and tests match on these texts, so
// changing a string changes those messages.
constexpr const char* kSendLocation = "IHTTPTransportImpl::__doHttpRequest->HttpSendRequest";
constexpr const char* kStatusLocation = "IHTTPTransportImpl::__doHttpRequest->HttpQueryInfo";
constexpr const char* kConnectLocation = "IHTTPTransportImpl::connect";

// IgnoreInvalidCertificate, read at the first request of the process.
bool IgnoreInvalidCertificate() {
  // call_once makes concurrent first requests read the key exactly once, so a later change to the
  // configuration file is not seen by this process.
  static std::once_flag once;
  static bool ignore = false;
  std::call_once(once, [] { ignore = ConfigInt("IgnoreInvalidCertificate", 0) != 0; });
  return ignore;
}

// Client certificates offered one after the other when a server asks for one: the numbered
// keys ClientCertificate1/ClientCertificateKey1, 2, ... of the monitor's section.
inet::ClientCertificate ClientCertificateAt(int index) {
  // The index is zero-based while the keys are numbered from 1: index 0 reads ClientCertificate1
  // and ClientCertificateKey1.
  std::string number = std::to_string(index + 1);
  std::string path = GetConfigFilePath();
  inet::ClientCertificate certificate;
  certificate.certificate_file = platform::NativePath(
      ConfigString(path, ("ClientCertificate" + number).c_str(), "", kPathReadSize));
  certificate.key_file = platform::NativePath(
      ConfigString(path, ("ClientCertificateKey" + number).c_str(), "", kPathReadSize));
  // An empty key entry means the key is taken from the certificate file itself.
  if (certificate.key_file.empty()) certificate.key_file = certificate.certificate_file;
  return certificate;
}

// The library's text and its detail, each reason once: a detail that already says the
// library's text ("Failed to connect to ... port 1: Couldn't connect to server") stands alone.
std::string FailureText(const inet::Failure& failure) {
  // Descriptor exhaustion gets its own text. With a limit of 1024 and one host it reads "<library
  // text>: the process has reached its open-file limit of 1024 with 1 host monitored; raise ...",
  // and when the limit is unknown the "of ..." part is left out.
  if (failure.kind == inet::FailureKind::kOutOfDescriptors) {
    // Not the network's fault: say which limit ran out and how many hosts share it.
    std::optional<uint64_t> limit = platform::OpenFileLimit();
    std::string text = failure.text + ": the process has reached its open-file limit";
    if (limit) text += " of " + std::to_string(*limit);
    int64_t hosts = HostMonitorCount();
    text += " with " + std::to_string(hosts) + (hosts == 1 ? " host" : " hosts") +
            " monitored; raise the limit (ulimit -n) or monitor fewer hosts in this process";
    return text;
  }
  if (failure.detail.empty()) return failure.text;
  if (failure.detail.find(failure.text) != std::string::npos) return failure.detail;
  // Otherwise both are joined: text "Couldn't connect" with detail "port closed" becomes "Couldn't
  // connect: port closed".
  return failure.text + ": " + failure.detail;
}

// The request target as sent, for a text that puts it after host:port: with its leading "/"
// (a configured URL may leave it out) and passwords masked.
std::string ShownTarget(const std::string& target) {
  std::string shown = inet::TargetForMessage(target);
  // A configured "status" is shown as "/status" and an empty target as "/", so host:port and the
  // target always join with a slash.
  return shown.empty() || shown[0] != '/' ? "/" + shown : shown;
}

// One open connection: a host, port and user with its kept-alive client connection.
struct HTTPConnection {
  std::string host;
  std::string user;
  int32_t port = 0;
  // Scheme bits from the caller. Only mtf_https_scheme is read here; it turns on HTTPS, the
  // certificate retries and IgnoreInvalidCertificate.
  int32_t flags = 0;
  std::vector<std::string> extra_headers;  // RequestHeaderN lines; secrets, never in a message
  // Created once in connect and reused for every request on the handle, which is how several reads
  // share one kept-alive connection.
  std::unique_ptr<inet::Connection> connection;
  bool https() const { return (flags & mtf_https_scheme) != 0; }
};

// Writes a 200 answer's body into the caller's stream; other answers' bodies are dropped.
class StreamSink final : public inet::BodySink {
 public:
  explicit StreamSink(platform::IStream* stream) : stream_(stream) {}
  // Non-200 answers are refused here, so the body of a 404 never reaches the caller's stream.
  bool Accept(int status_code) override { return status_code == 200; }
  void Write(std::string_view chunk) override {
    while (!chunk.empty()) {
      // Written in pieces of at most 4095 bytes so each count fits the ULONG argument. A
      // 300000-byte body takes 73 full pieces and one of 1065, and total_ ends at 300000. The
      // stream's result is not checked, so total_ counts the bytes offered to it.
      size_t piece = std::min<size_t>(chunk.size(), 4095);
      stream_->Write(chunk.data(), static_cast<ULONG>(piece), nullptr);
      total_ += piece;
      chunk.remove_prefix(piece);
    }
  }
  size_t total() const { return total_; }

 private:
  platform::IStream* stream_;
  size_t total_ = 0;
};

// Keeps the first bytes of a 200 answer.
class LimitedTextSink final : public inet::BodySink {
 public:
  explicit LimitedTextSink(size_t limit) : limit_(limit) {}
  bool Accept(int status_code) override { return status_code == 200; }
  void Write(std::string_view chunk) override {
    // Room left before the limit, never negative. With a limit of 4095, a 5000-byte first chunk
    // keeps 4095 bytes and any later chunk keeps none.
    size_t room = limit_ - std::min(limit_, text_.size());
    text_.append(chunk.substr(0, room));
  }
  const std::string& text() const { return text_; }

 private:
  size_t limit_;
  std::string text_;
};

// The transport object. It holds the client, the table of open connections and its own reference
// count, and implements each IMonitorTransport method over them.
class IHTTPTransportImpl final : public IMonitorTransport {
 public:
  // With an outer object, every IUnknown call on the interface goes to the outer object. Without
  // one, controlling_ points at inner_, so the object counts its own references.
  explicit IHTTPTransportImpl(platform::IUnknown* outer)
      : inner_(this), controlling_(outer ? outer : &inner_) {
    // Paired with ModuleUnlock in the destructor, so the module stays loaded while any transport
    // object lives; CanUnloadNow then answers S_FALSE.
    platform::ModuleLock();
  }
  ~IHTTPTransportImpl() { platform::ModuleUnlock(); }

  platform::IUnknown* inner() { return &inner_; }

  // IUnknown, delegating to the controlling object.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return controlling_->QueryInterface(iid, object);
  }
  ULONG AddRef() override { return controlling_->AddRef(); }
  ULONG Release() override { return controlling_->Release(); }

  // IDispatch.
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, platform::LCID lcid,
                      platform::ITypeInfo** type_info) override;
  HRESULT GetIDsOfNames(const IID& iid, platform::OLECHAR** names, uint32_t count,
                        platform::LCID lcid, platform::DISPID* ids) override;
  HRESULT Invoke(platform::DISPID id, const IID& iid, platform::LCID lcid, uint16_t flags,
                 platform::DISPPARAMS* params, VARIANT* result, platform::EXCEPINFO* exception,
                 uint32_t* argument_error) override;

  // IMonitorTransport.
  HRESULT initialize(uint32_t reserved) override;
  HRESULT shutdown(uint32_t reserved) override;
  HRESULT connect(BSTR hostname, int32_t port, BSTR username, BSTR password, int32_t flags,
                  OLE_HANDLE* connection) override;
  HRESULT disconnect(OLE_HANDLE connection) override;
  HRESULT read(OLE_HANDLE connection, BSTR url, VARIANT* destination,
               int32_t* bytes_read) override;
  HRESULT write(OLE_HANDLE connection, BSTR url, VARIANT* source, VARIANT* response,
                int32_t* bytes_written) override;
  HRESULT getLastError(OLE_HANDLE connection, int32_t* error_code, BSTR* message) override;

 private:
  // The object's own IUnknown, which owns the reference count.
  class Inner final : public platform::IUnknown {
   public:
    explicit Inner(IHTTPTransportImpl* owner) : owner_(owner) {}
    HRESULT QueryInterface(const IID& iid, void** object) override {
      if (object == nullptr) return platform::E_POINTER;
      if (iid == platform::IID_IUnknown) {
        *object = static_cast<platform::IUnknown*>(this);
      } else if (iid == IID_IMonitorTransport || iid == platform::IID_IDispatch) {
        *object = static_cast<IMonitorTransport*>(owner_);
      } else {
        *object = nullptr;
        return platform::E_NOINTERFACE;
      }
      // AddRef goes through the returned pointer. For IUnknown that is this count; for the other
      // two interfaces it goes to controlling_, which is the outer object when aggregated.
      static_cast<platform::IUnknown*>(*object)->AddRef();
      return platform::S_OK;
    }
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override {
      ULONG left = --count_;
      // The last release deletes the whole transport, which runs ModuleUnlock. count_ starts at 1
      // for the reference that CreateHttpTransport holds and then drops.
      if (left == 0) delete owner_;
      return left;
    }

   private:
    IHTTPTransportImpl* owner_;
    std::atomic<ULONG> count_{1};
  };

  // Returns a shared copy, so the record stays alive for the whole request even if another thread
  // disconnects the handle meanwhile; an unknown handle gives null.
  std::shared_ptr<HTTPConnection> Find(OLE_HANDLE handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = connections_.find(handle);
    return found == connections_.end() ? nullptr : found->second;
  }

  // Sends one request with the retries of HTTPS; true for a 200 answer. Every failure is
  // recorded for the calling thread.
  bool DoHttpRequest(HTTPConnection& connection, const char* verb, const std::string& target,
                     std::string_view body, bool has_body, inet::BodySink& sink);

  Inner inner_;
  platform::IUnknown* controlling_;
  std::mutex mutex_;
  std::unique_ptr<inet::Client> client_;
  std::map<OLE_HANDLE, std::shared_ptr<HTTPConnection>> connections_;
  // Handles start at 1 and skip 0 on wrap-around, because read and write reject 0 as no
  // connection.
  OLE_HANDLE next_handle_ = 1;
};

HRESULT IHTTPTransportImpl::initialize(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second initialize keeps the existing client and its settings.
  if (!client_) client_ = std::make_unique<inet::Client>(kUserAgent);
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::shutdown(uint32_t) {
  // After this, connect fails with "The transport is not initialised" until initialize runs again.
  std::lock_guard<std::mutex> lock(mutex_);
  client_.reset();  // open connections stay usable until they are disconnected
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::connect(BSTR hostname, int32_t port, BSTR username, BSTR password,
                                    int32_t flags, OLE_HANDLE* handle) {
  if (handle == nullptr) return platform::E_POINTER;
  *handle = 0;
  // Configuration reads and string conversions are done before taking mutex_, which keeps the lock
  // short; only the client check and the handle assignment need it.
  auto record = std::make_shared<HTTPConnection>();
  record->host = platform::BstrToUtf8(hostname);
  record->user = platform::BstrToUtf8(username);
  record->port = port;
  record->flags = flags;

  inet::ConnectionSettings settings;
  settings.host = record->host;
  settings.port = static_cast<uint16_t>(port);
  settings.https = record->https();
  settings.user_name = record->user;
  // The password goes only into the connection settings. The record keeps just the user, which is
  // why messages can show the user but never the password.
  settings.password = platform::BstrToUtf8(password);
  settings.trusted_authorities_file =
      platform::NativePath(ConfigString("CertificateAuthorityFile", "", kPathReadSize));
  // The extra header lines are read at connect time, so editing them later affects only
  // connections made afterwards.
  record->extra_headers = ReadRequestHeaders(GetConfigFilePath()).lines;

  std::lock_guard<std::mutex> lock(mutex_);
  // Both failures share code 6, and the detail says which one happened: there is no client (before
  // initialize or after shutdown), or the host name is empty.
  if (!client_ || record->host.empty()) {
    RecordTransportFailure(6, kMsgHostUnreachable,
                           {record->host, port,
                            client_ ? "Host name is empty" : "The transport is not initialised",
                            kConnectLocation});
    return platform::E_FAIL;
  }
  // A refused port is not detected here: connect still returns S_OK, and the failure appears at
  // the first Send as a send failure.
  record->connection = client_->Connect(settings);
  if (!record->connection) {
    RecordTransportFailure(6, kMsgHostUnreachable,
                           {record->host, port, "The connection cannot be created",
                            kConnectLocation});
    return platform::E_FAIL;
  }
  OLE_HANDLE id = next_handle_++;
  if (next_handle_ == 0) next_handle_ = 1;
  connections_[id] = std::move(record);
  *handle = id;
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::disconnect(OLE_HANDLE handle) {
  std::shared_ptr<HTTPConnection> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = connections_.find(handle);
    // An unknown or already closed handle is not an error, so a second disconnect of the same
    // handle also returns S_OK.
    if (found == connections_.end()) return platform::S_OK;
    closing = std::move(found->second);
    connections_.erase(found);
  }
  return platform::S_OK;  // a request still running on another thread keeps it alive
}

bool IHTTPTransportImpl::DoHttpRequest(HTTPConnection& connection, const char* verb,
                                       const std::string& target, std::string_view body,
                                       bool has_body, inet::BodySink& sink) {
  inet::Request request;
  request.method = verb;
  request.target = target;
  // Every request starts from the configured header lines. The XML content type is added only to
  // requests with a body, which includes write's GET retry.
  request.headers = connection.extra_headers;
  if (has_body) request.headers.push_back(kXmlContentType);
  request.body = body;
  request.has_body = has_body;
  // The ignore setting applies to HTTPS connections only; for HTTP it stays false.
  request.options.ignore_invalid_certificate = connection.https() && IgnoreInvalidCertificate();

  // The password never enters a message: the user part carries a placeholder, and so do
  // password parameters of the target's query.
  std::string user_part = connection.user.empty() ? "" : connection.user + ":<password>@";

  inet::ResponseStatus status;
  bool sent = false;
  // Starts at -1 so that the first certificate request offers index 0, the keys numbered 1.
  int certificate_index = -1;
  for (int attempt = 1; attempt <= kMaxSends; ++attempt) {
    sent = connection.connection->Send(request, &sink, &status);
    // Retry only after a failed HTTPS send with sends left. The 200 check comes later, so any
    // answer, even a 404, ends the loop.
    if (sent || !connection.https() || attempt == kMaxSends) break;
    inet::FailureKind kind = connection.connection->last_failure().kind;
    // A server asking for a certificate, or refusing the one offered, gets the next numbered one.
    // With ClientCertificate1 missing and ClientCertificate2 valid, the sends are: none offered,
    // entry 1 offered and refused, entry 2 accepted, three in all. With none configured the
    // entries are empty and the loop continues until a failure of another kind or the tenth send.
    if (kind == inet::FailureKind::kClientCertificateNeeded ||
        kind == inet::FailureKind::kClientCertificateUnusable) {
      request.options.client_certificate = ClientCertificateAt(++certificate_index);
    } else if (kind == inet::FailureKind::kUnknownAuthority &&
               !request.options.accept_unknown_authority) {
      // An unknown authority is accepted once. A second such failure, or any other kind such as an
      // expired or misnamed certificate, ends the loop and fails the request.
      request.options.accept_unknown_authority = true;
    } else {
      break;
    }
  }
  // A send that got no answer is filed as host unreachable, naming the host and port, with the
  // text from the connection's last failure.
  if (!sent) {
    const inet::Failure& failure = connection.connection->last_failure();
    RecordTransportFailure(6, kMsgHostUnreachable,
                           {connection.host, connection.port, FailureText(failure), kSendLocation});
    return false;
  }
  // Only 200 counts as success, and it clears the calling thread's record, so a later getLastError
  // on that thread reports code 0.
  if (status.code == 200) {
    ClearTransportFailure();
    return true;
  }
  // A status failure names the code, the status text, the user part with its password placeholder,
  // the host, the port and the target.
  if (!status.text.empty()) {
    RecordTransportFailure(6, kMsgHttpStatus,
                           {status.code, status.text, user_part, connection.host,
                            connection.port, ShownTarget(target), kStatusLocation});
  }
  return false;
}

HRESULT IHTTPTransportImpl::read(OLE_HANDLE handle, BSTR url, VARIANT* destination,
                                 int32_t* bytes_read) {
  // Handle 0, which connect never issues, is refused with E_POINTER before the destination's type
  // is checked.
  if (destination == nullptr || handle == 0) return platform::E_POINTER;
  if (destination->vt != platform::VT_UNKNOWN || destination->punkVal == nullptr)
    return platform::E_INVALIDARG;
  // The destination must be a VT_UNKNOWN that yields an IStream. A BSTR, or an object without
  // IStream, gets E_INVALIDARG and nothing is sent.
  platform::ComPtr<platform::IStream> stream;
  if (platform::FAILED(
          destination->punkVal->QueryInterface(platform::IID_IStream, stream.out_void())))
    return platform::E_INVALIDARG;
  // An unknown handle is E_INVALIDARG, unlike handle 0, which is E_POINTER.
  std::shared_ptr<HTTPConnection> connection = Find(handle);
  if (!connection) return platform::E_INVALIDARG;

  StreamSink sink(stream.get());
  if (!DoHttpRequest(*connection, "GET", platform::BstrToUtf8(url), {}, false, sink))
    return platform::E_FAIL;
  // The count is clamped, so a body over 2^31-1 bytes reports INT32_MAX rather than wrapping
  // negative; a null pointer simply skips the count.
  if (bytes_read != nullptr)
    *bytes_read = static_cast<int32_t>(std::min<size_t>(sink.total(), INT32_MAX));
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::write(OLE_HANDLE handle, BSTR url, VARIANT* source,
                                  VARIANT* response, int32_t* bytes_written) {
  if (source == nullptr || handle == 0) return platform::E_POINTER;
  if (source->vt != platform::VT_BSTR) return platform::E_INVALIDARG;
  std::shared_ptr<HTTPConnection> connection = Find(handle);
  if (!connection) return platform::E_INVALIDARG;

  // The body is sent as UTF-8, and bytes_written is its UTF-8 length, not the BSTR's character
  // count: "<login a="ä"/>" has one byte more than it has characters.
  std::string body = platform::BstrToUtf8(source->bstrVal);
  body.resize(std::strlen(body.c_str()));  // the body ends at its first NUL
  std::string target = platform::BstrToUtf8(url);

  // Each attempt gets its own sink, so partial text from a failed POST cannot mix into the GET's
  // answer; only the successful sink is kept.
  LimitedTextSink sink(kWriteResponseLimit);
  bool ok = DoHttpRequest(*connection, "POST", target, body, true, sink);
  // A POST that fails for any reason, including a 405 answer, is repeated as a GET with the same
  // body and the XML content type.
  if (!ok) {
    LimitedTextSink retry_sink(kWriteResponseLimit);
    ok = DoHttpRequest(*connection, "GET", target, body, true, retry_sink);
    if (ok) sink = std::move(retry_sink);
  }
  if (!ok) return platform::E_FAIL;
  // Reported only on success, and counted from the body actually sent, after the cut at the first
  // NUL.
  if (bytes_written != nullptr) *bytes_written = static_cast<int32_t>(body.size());
  if (response != nullptr) {
    // The caller's old response value is cleared before the answer text, at most 4095 bytes,
    // replaces it.
    platform::VariantClear(response);
    response->vt = platform::VT_BSTR;
    response->bstrVal = platform::BstrFromUtf8(sink.text());
  }
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::getLastError(OLE_HANDLE, int32_t* error_code, BSTR* message) {
  // Without a message pointer nothing is written, not even error_code.
  if (message == nullptr) return platform::S_OK;
  std::string text = "No registered errors";
  int32_t status = 0;
  // A thread with no record gets code 0 and "No registered errors". The handle argument is
  // ignored, so the answer is about the calling thread's last request on any connection.
  if (LastErrorRecord* record = ThreadTransportRecord()) {
    status = record->Take(text, false);
  }
  *message = platform::BstrFromUtf8(text);
  if (error_code != nullptr) *error_code = status;
  return platform::S_OK;
}

// --- IDispatch: served from the interface's declaration in the plug-in's type library. ---

HRESULT IHTTPTransportImpl::GetTypeInfoCount(uint32_t* count) {
  // A single type description: the IMonitorTransport dispatch interface.
  if (count == nullptr) return platform::E_POINTER;
  *count = 1;
  return platform::S_OK;
}

HRESULT IHTTPTransportImpl::GetTypeInfo(uint32_t index, platform::LCID,
                                        platform::ITypeInfo** type_info) {
  // DispatchTypeInfo checks the index; index 1 gives DISP_E_BADINDEX and leaves the output null.
  return platform::DispatchTypeInfo(MonitorTransportInterface(), index, type_info);
}

HRESULT IHTTPTransportImpl::GetIDsOfNames(const IID&, platform::OLECHAR** names, uint32_t count,
                                          platform::LCID, platform::DISPID* ids) {
  // Names resolve against the same interface description: the method's id first, then the
  // zero-based positions of any named arguments.
  return platform::IdsOfNames(MonitorTransportInterface(), names, count, ids);
}

HRESULT IHTTPTransportImpl::Invoke(platform::DISPID id, const IID& iid, platform::LCID,
                                   uint16_t flags, platform::DISPPARAMS* params, VARIANT* result,
                                   platform::EXCEPINFO*, uint32_t* argument_error) {
  platform::DispatchCall call;
  // Prepare checks the argument count and types against the declaration before any method runs. A
  // refused call therefore leaves out parameters untouched, and a type mismatch reports its rgvarg
  // index in argument_error.
  HRESULT hr =
      call.Prepare(MonitorTransportInterface(), id, iid, flags, params, argument_error);
  if (platform::FAILED(hr)) return hr;
  // Handles travel through automation as 32-bit integers.
  auto handle = [&call](size_t position) { return static_cast<OLE_HANDLE>(call.Int(position)); };
  int32_t count = 0;
  switch (id) {
    case kDispidInitialize:
      return initialize(static_cast<uint32_t>(call.Int(0)));
    case kDispidShutdown:
      return shutdown(static_cast<uint32_t>(call.Int(0)));
    case kDispidConnect: {
      OLE_HANDLE connection = 0;
      hr = connect(call.String(0), call.Int(1), call.String(2), call.String(3), call.Int(4),
                   &connection);
      // The handle is stored as the result even on failure, where connect has left it 0.
      platform::SetIntResult(result, static_cast<int32_t>(connection));
      return hr;
    }
    case kDispidDisconnect:
      return disconnect(handle(0));
    case kDispidRead:
      // read and write return their byte counts as the result; count stays 0 when the call fails
      // before setting it.
      hr = read(handle(0), call.String(1), call.Variant(2), &count);
      platform::SetIntResult(result, count);
      return hr;
    case kDispidWrite:
      hr = write(handle(0), call.String(1), call.Variant(2), call.Variant(3), &count);
      platform::SetIntResult(result, count);
      return hr;
    case kDispidGetLastError:
      // IntOut and StringOut give pointers into the caller's by-reference arguments, whether those
      // are typed references or VARIANTs by reference.
      return getLastError(handle(0), call.IntOut(1), call.StringOut(2));
  }
  // Any id outside the seven declared methods.
  return platform::DISP_E_MEMBERNOTFOUND;
}

}  // namespace

// A new object starts with one reference. QueryInterface adds one for the caller, and the Release
// that follows drops the creation reference, so if the query fails the count reaches 0 and the
// object is deleted.
HRESULT CreateHttpTransport(platform::IUnknown* outer, const IID& iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  // Aggregation works only through IUnknown: an outer object may ask for nothing but the inner
  // IUnknown, which it then owns.
  if (outer != nullptr && !(iid == platform::IID_IUnknown)) return platform::CLASS_E_NOAGGREGATION;
  auto* transport = new (std::nothrow) IHTTPTransportImpl(outer);
  if (transport == nullptr) return platform::E_OUTOFMEMORY;
  platform::IUnknown* inner = transport->inner();
  HRESULT hr = inner->QueryInterface(iid, object);
  inner->Release();
  return hr;
}

}  // namespace feedprobe
