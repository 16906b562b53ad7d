#include "platform/inet/http_client.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/inet/transfer_cancellation.h"
#include "platform/inet/url.h"
#include "platform/inet/win_certificate_trust.h"

// The server certificate of a request (a CERT_CONTEXT the caller frees); mingw-w64's header
// lacks the option.
#ifndef INTERNET_OPTION_SERVER_CERT_CONTEXT
#define INTERNET_OPTION_SERVER_CERT_CONTEXT 105
#endif

namespace platform::inet {
namespace {

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// The client's own refusals of a redirect carry this number.
constexpr DWORD kRedirectRefused = ERROR_HTTP_REDIRECT_FAILED;

FailureKind KindOfError(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT:
      return FailureKind::kConnect;
    case ERROR_INTERNET_TIMEOUT:
      return FailureKind::kTimeout;
    case ERROR_INTERNET_INVALID_CA:
      return FailureKind::kUnknownAuthority;
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return FailureKind::kCertificateName;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return FailureKind::kCertificateDate;
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return FailureKind::kCertificateOther;
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      return FailureKind::kClientCertificateNeeded;
    default:
      return FailureKind::kTransfer;
  }
}

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One hop of a request: where it goes and how.
struct Hop {
  bool https = false;
  std::string host;
  uint16_t port = 0;
  std::string target;  // path and query, escaped
  std::string method;
  bool has_body = false;

  std::string Url() const {
    std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(https ? "https://" : "http://") + shown_host + ":" + std::to_string(port) +
           target;
  }
};

// The absolute URL a Location value leads to from the hop's URL, with its scheme in lower
// case; none when it cannot be resolved.
std::optional<std::string> ResolveLocation(const Hop& hop, const std::string& location) {
  std::string base = hop.Url();
  DWORD size = 0;
  InternetCombineUrlA(base.c_str(), location.c_str(), nullptr, &size, 0);
  if (size == 0) return std::nullopt;
  std::string resolved(size + 1, '\0');
  if (!InternetCombineUrlA(base.c_str(), location.c_str(), resolved.data(), &size, 0)) {
    return std::nullopt;
  }
  resolved.resize(size);
  size_t scheme_end = resolved.find(':');
  for (size_t i = 0; i < scheme_end && i < resolved.size(); ++i) {
    resolved[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(resolved[i])));
  }
  return resolved;
}

// What one request handle shares with WinINet's status callback: the completion of its
// pending call, and the memory such a call may still use after the request was abandoned (a
// cancelled call can go on inside WinINet until the server or a time-out ends it). The
// transferring thread holds one reference, the request handle another, dropped when WinINet
// reports the handle closing.
struct RequestState {
  RequestState() : completed(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~RequestState() {
    if (completed != nullptr) CloseHandle(completed);
  }
  RequestState(const RequestState&) = delete;
  RequestState& operator=(const RequestState&) = delete;

  HANDLE completed;  // set by the callback after result and error
  bool result = false;
  DWORD error = 0;
  std::string headers;
  std::string body;
  char buffer[16384];
  DWORD read = 0;
};
using RequestStateHolder = std::shared_ptr<RequestState>;

void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD) {
  if (context == 0) return;  // the root and session handles carry none
  auto* holder = reinterpret_cast<RequestStateHolder*>(context);
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    const auto* outcome = static_cast<const INTERNET_ASYNC_RESULT*>(information);
    RequestState& state = **holder;
    state.result = outcome->dwResult != 0;
    state.error = outcome->dwError;
    SetEvent(state.completed);
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    delete holder;  // the last notification of the handle
  }
}

// Set by a cancelling thread (through the thread's cancellation token) to wake the
// transferring thread from its wait for WinINet; the transferring thread alone closes its
// handles.
class CancelSignal final : public TransferCancellationToken::Waker {
 public:
  CancelSignal() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~CancelSignal() {
    if (event_ != nullptr) CloseHandle(event_);
  }
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void Wake() override { SetEvent(event_); }
  HANDLE event() const { return event_; }

 private:
  HANDLE event_;
};

// Registers a signal with the thread's cancellation token for the duration of a transfer.
class CancellationWatch {
 public:
  explicit CancellationWatch(CancelSignal* signal)
      : token_(CurrentTransferCancellation()), signal_(signal) {
    if (token_ != nullptr) token_->Register(signal_);
  }
  ~CancellationWatch() {
    if (token_ != nullptr) token_->Unregister(signal_);
  }
  CancellationWatch(const CancellationWatch&) = delete;
  CancellationWatch& operator=(const CancellationWatch&) = delete;

  bool cancelled() const { return token_ != nullptr && token_->cancelled(); }

 private:
  std::shared_ptr<TransferCancellationToken> token_;
  CancelSignal* signal_;
};

// Runs a WinINet call that may go on asynchronously and waits for its completion or for a
// cancellation. The call's error, or ERROR_SUCCESS.
template <typename Call>
DWORD Run(const RequestState& state, const CancelSignal& cancel, Call call) {
  // A call that completes at once reports no completion; none of an earlier call is pending.
  ResetEvent(state.completed);
  if (call()) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  if (error != ERROR_IO_PENDING) return error;
  HANDLE events[] = {state.completed, cancel.event()};
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
    return ERROR_INTERNET_OPERATION_CANCELLED;
  }
  return state.result ? ERROR_SUCCESS : state.error;
}

// A header of the response as text; none when it is absent.
std::optional<std::string> QueryText(HINTERNET request, DWORD what) {
  DWORD size = 0;
  if (HttpQueryInfoA(request, what, nullptr, &size, nullptr) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  if (!HttpQueryInfoA(request, what, text.data(), &size, nullptr)) return std::nullopt;
  text.resize(size);
  return text;
}

std::optional<DWORD> QueryNumber(HINTERNET request, DWORD what) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  if (!HttpQueryInfoA(request, what | HTTP_QUERY_FLAG_NUMBER, &number, &size, nullptr)) {
    return std::nullopt;
  }
  return number;
}

void SetNumberOption(HINTERNET handle, DWORD option, DWORD value) {
  InternetSetOptionA(handle, option, &value, sizeof(value));
}

void RelaxCertificateCheck(HINTERNET request, DWORD ignored) {
  DWORD security = 0;
  DWORD size = sizeof(security);
  InternetQueryOptionA(request, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
  SetNumberOption(request, INTERNET_OPTION_SECURITY_FLAGS, security | ignored);
}

bool ServerCertificateChainsTo(HINTERNET request, const std::string& authorities_file) {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof(certificate);
  if (!InternetQueryOptionA(request, INTERNET_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      certificate == nullptr) {
    return false;
  }
  bool chains = ChainsToAuthorityOf(certificate, authorities_file);
  CertFreeCertificateContext(certificate);
  return chains;
}

// The request's own header lines and the fixed ones, as one text.
std::string HeaderText(const Request& request) {
  std::string headers;
  for (const std::string& header : request.headers) headers += header + "\r\n";
  // Never an answer from a cache on the way.
  headers += "Cache-Control: no-cache\r\n";
  return headers;
}

// The certificate checks that the request's options turn off.
DWORD RelaxedCertificateChecks(const RequestOptions& options) {
  DWORD relaxed = 0;
  if (options.accept_unknown_authority) relaxed |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  if (options.ignore_invalid_certificate) {
    relaxed |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
  }
  return relaxed;
}

}  // namespace

std::string ErrorText(int code) {
  char* buffer = nullptr;
  DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                  FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM,
                              GetModuleHandleA("wininet.dll"), static_cast<DWORD>(code), 0,
                              reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = size != 0 && buffer != nullptr ? std::string(buffer, size) : std::string();
  LocalFree(buffer);
  // Without its closing full stop, like the other client texts: callers end sentences themselves.
  while (!text.empty() &&
         (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty()) return text;
  // Texts of the failures the client classifies, for a library without them in its table.
  switch (static_cast<DWORD>(code)) {
    case ERROR_INTERNET_TIMEOUT:
      return "The operation timed out";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return "The operation was canceled";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "The connection with the server was terminated abnormally";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "The connection with the server was reset";
    case ERROR_INTERNET_INVALID_CA:
      return "The certificate authority is invalid or incorrect";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return "The host name in the certificate is invalid or does not match";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return "The date in the certificate is invalid or has expired";
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      return "A certificate is required to complete client authentication";
    case ERROR_INTERNET_CLIENT_AUTH_NOT_SETUP:
      return "Client authorization is not set up on this computer";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return "An error occurred in the secure channel support";
    case ERROR_INTERNET_SEC_CERT_ERRORS:
      return "The SSL certificate contains errors";
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return "The SSL certificate is invalid";
    case ERROR_INTERNET_SEC_CERT_REVOKED:
      return "The SSL certificate was revoked";
    default:
      return "Internet error " + std::to_string(code);
  }
}

// The root handle works asynchronously, so that a transfer waits in its own thread where a
// cancellation can wake it; a blocked synchronous call does not return for a closed handle
// everywhere.
struct Client::Shared {
  explicit Shared(const std::string& user_agent)
      : root(InternetOpenA(user_agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr,
                           INTERNET_FLAG_ASYNC)) {
    // Handles made later from the root inherit the callback.
    if (root != nullptr &&
        InternetSetStatusCallbackA(root.get(), &OnStatus) == INTERNET_INVALID_STATUS_CALLBACK) {
      root.reset();
    }
  }
  InternetHandle root;
};

struct Connection::Impl {
  std::shared_ptr<const Client::Shared> client;  // outlives the handles below
  InternetHandle session;                        // the connection's host, with its credentials
  std::string host;
  uint16_t port = 0;
  bool https = false;
  DWORD connect_timeout_ms = 0;
  DWORD inactivity_timeout_ms = 0;
  long max_redirects = 0;
  std::string trusted_authorities_file;

  // A session handle for a hop: the connection's own for its host and port, else a new one
  // without credentials (they are never sent to another server), kept in other.
  HINTERNET SessionFor(const Hop& hop, InternetHandle& other) const {
    if (hop.host == host && hop.port == port) return session.get();
    other.reset(InternetConnectA(client->root.get(), hop.host.c_str(), hop.port, nullptr, nullptr,
                                 INTERNET_SERVICE_HTTP, 0, 0));
    return other.get();
  }

  void SetTimeouts(HINTERNET handle) const {
    SetNumberOption(handle, INTERNET_OPTION_CONNECT_TIMEOUT, connect_timeout_ms);
    SetNumberOption(handle, INTERNET_OPTION_SEND_TIMEOUT, inactivity_timeout_ms);
    SetNumberOption(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, inactivity_timeout_ms);
  }
};

Client::Client(std::string user_agent) : shared_(std::make_shared<Shared>(user_agent)) {}

Client::~Client() = default;

std::unique_ptr<Connection> Client::Connect(const ConnectionSettings& settings) const {
  if (shared_->root == nullptr) return nullptr;
  auto impl = std::make_unique<Connection::Impl>();
  impl->client = shared_;
  bool authenticates = !settings.user_name.empty();
  impl->session.reset(InternetConnectA(shared_->root.get(), settings.host.c_str(), settings.port,
                                       authenticates ? settings.user_name.c_str() : nullptr,
                                       authenticates ? settings.password.c_str() : nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
  if (impl->session == nullptr) return nullptr;
  impl->host = settings.host;
  impl->port = settings.port;
  impl->https = settings.https;
  impl->connect_timeout_ms = static_cast<DWORD>(settings.connect_timeout.count());
  // Whole seconds, at least one, as on every platform.
  long long inactivity_seconds = (settings.inactivity_timeout.count() + 999) / 1000;
  impl->inactivity_timeout_ms = static_cast<DWORD>(std::max(1LL, inactivity_seconds) * 1000);
  impl->max_redirects = settings.max_redirects;
  impl->trusted_authorities_file = settings.trusted_authorities_file;
  impl->SetTimeouts(impl->session.get());
  return std::unique_ptr<Connection>(new Connection(std::move(impl), settings));
}

Connection::Connection(std::unique_ptr<Impl> impl, const ConnectionSettings& settings)
    : impl_(std::move(impl)),
      host_(settings.host),
      port_(settings.port),
      https_(settings.https),
      user_name_(settings.user_name) {}

// The session handle goes before the root handle the client shares (member order).
Connection::~Connection() = default;

bool Connection::Send(const Request& request, BodySink* sink, ResponseStatus* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Impl& impl = *impl_;
  last_failure_ = {};
  ResponseStatus response;
  auto fail = [&](DWORD code, FailureKind kind, std::string detail = {}) {
    if (status != nullptr) *status = response;
    last_failure_.kind = kind;
    last_failure_.code = static_cast<int>(code);
    last_failure_.text = ErrorText(static_cast<int>(code));
    last_failure_.detail = std::move(detail);
    return false;
  };
  // The client's own refusal of a redirect, with a text of its own.
  auto refuse = [&](FailureKind kind, std::string text, std::string detail) {
    fail(kRedirectRefused, kind, std::move(detail));
    last_failure_.text = std::move(text);
    return false;
  };

  CancelSignal cancel;
  CancellationWatch watch(&cancel);
  auto last_activity = std::chrono::steady_clock::now();
  auto fail_call = [&](DWORD error) {
    if (watch.cancelled()) {
      return fail(ERROR_INTERNET_OPERATION_CANCELLED, FailureKind::kAborted,
                  "the transfer was cancelled");
    }
    // Some WinINet builds (Wine's) report an expired receive time-out as a closed connection:
    // a failure after the inactivity time-out without a byte in between is that time-out.
    auto idle = std::chrono::steady_clock::now() - last_activity;
    if ((error == ERROR_INTERNET_CONNECTION_ABORTED || error == ERROR_INTERNET_CONNECTION_RESET) &&
        idle * 10 >= std::chrono::milliseconds(impl.inactivity_timeout_ms) * 9) {
      error = ERROR_INTERNET_TIMEOUT;
    }
    return fail(error, KindOfError(error));
  };

  std::string headers = HeaderText(request);
  const RequestOptions& options = request.options;
  DWORD relaxed = RelaxedCertificateChecks(options);

  Hop hop{impl.https, impl.host, impl.port, EscapeRequestTarget(request.target), request.method,
          request.has_body};
  for (long redirects = 0;; ++redirects) {
    if (watch.cancelled()) return fail_call(ERROR_INTERNET_OPERATION_CANCELLED);
    InternetHandle other_session;
    HINTERNET session = impl.SessionFor(hop, other_session);
    if (session == nullptr) return fail_call(GetLastError());

    // Redirects are followed here, hop by hop, so that none leaves HTTPS; no cookies, no
    // dialogs, never the cache.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION |
                  (hop.https ? INTERNET_FLAG_SECURE : 0);
    const char* accept_types[] = {"*/*", nullptr};
    InternetHandle handle(HttpOpenRequestA(session, hop.method.c_str(), hop.target.c_str(),
                                           nullptr, nullptr, accept_types, flags, 0));
    if (handle == nullptr) return fail_call(GetLastError());
    // The handle owns a reference to the state from here on (see OnStatus).
    auto state = std::make_shared<RequestState>();
    auto* holder = new RequestStateHolder(state);
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
    if (state->completed == nullptr ||
        !InternetSetOptionA(handle.get(), INTERNET_OPTION_CONTEXT_VALUE, &context,
                            sizeof(context))) {
      DWORD error = GetLastError();
      delete holder;
      return fail_call(error);
    }
    state->headers = headers;
    // A connection whose certificate passed a relaxed check is not kept for later requests
    // that may be strict: WinINet would reuse it without a new check.
    if (hop.https && relaxed != 0) state->headers += "Connection: close\r\n";
    if (hop.has_body) state->body = request.body;

    impl.SetTimeouts(handle.get());
    if (hop.https && relaxed != 0) RelaxCertificateCheck(handle.get(), relaxed);
    auto send = [&] {
      last_activity = std::chrono::steady_clock::now();
      return Run(*state, cancel, [&] {
        return HttpSendRequestA(handle.get(), state->headers.data(),
                                static_cast<DWORD>(state->headers.size()),
                                hop.has_body ? state->body.data() : nullptr,
                                static_cast<DWORD>(state->body.size()));
      });
    };
    DWORD error = send();
    // WinINet trusts the system's authorities only; a certificate that chains to one of the
    // connection's own passes its check of the authority (names and dates are still checked).
    if (error == ERROR_INTERNET_INVALID_CA && !impl.trusted_authorities_file.empty() &&
        ServerCertificateChainsTo(handle.get(), impl.trusted_authorities_file)) {
      RelaxCertificateCheck(handle.get(), SECURITY_FLAG_IGNORE_UNKNOWN_CA);
      error = send();
    }
    // Client certificates from PEM files are not handed to WinINet (their keys would first
    // have to go into a key store): an offered one counts as unusable.
    if (error == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED &&
        !options.client_certificate.certificate_file.empty()) {
      return fail(ERROR_INTERNET_CLIENT_AUTH_NOT_SETUP, FailureKind::kClientCertificateUnusable,
                  "client certificates from files are not supported on this platform: " +
                      options.client_certificate.certificate_file);
    }
    if (error != ERROR_SUCCESS) return fail_call(error);

    DWORD code = QueryNumber(handle.get(), HTTP_QUERY_STATUS_CODE).value_or(0);
    response = {static_cast<int>(code),
                QueryText(handle.get(), HTTP_QUERY_STATUS_TEXT).value_or("")};
    std::optional<std::string> location =
        IsRedirect(code) ? QueryText(handle.get(), HTTP_QUERY_LOCATION) : std::nullopt;
    bool final_response = !location || location->empty();

    // The body: the final response's to the sink, a redirect's read to its end so that the
    // kept-alive connection stays usable.
    bool accepted = final_response && sink != nullptr && sink->Accept(response.code);
    std::optional<DWORD> declared_length = QueryNumber(handle.get(), HTTP_QUERY_CONTENT_LENGTH);
    unsigned long long received = 0;
    while (hop.method != "HEAD") {
      last_activity = std::chrono::steady_clock::now();
      error = Run(*state, cancel, [&] {
        return InternetReadFile(handle.get(), state->buffer, sizeof(state->buffer), &state->read);
      });
      if (error != ERROR_SUCCESS) return fail_call(error);
      if (state->read == 0) break;
      received += state->read;
      if (accepted) sink->Write(std::string_view(state->buffer, state->read));
    }
    // A body cut short by the server ends without an error from WinINet.
    if (hop.method != "HEAD" && declared_length && received < *declared_length) {
      return fail(ERROR_INTERNET_CONNECTION_RESET, FailureKind::kTransfer,
                  "the body ended after " + std::to_string(received) + " of " +
                      std::to_string(*declared_length) + " bytes");
    }
    if (final_response) break;

    std::optional<std::string> target = ResolveLocation(hop, *location);
    std::optional<CrackedUrl> cracked;
    if (target) cracked = CrackUrl(*target);
    bool goes_https = cracked && cracked->scheme == UrlScheme::kHttps;
    // Never from HTTPS to an unencrypted hop: the request and its credentials would travel in
    // clear. A location that cannot be resolved counts as leaving.
    std::string shown = "the server redirected to " + UrlForMessage(target.value_or(*location));
    if (hop.https && !goes_https) {
      return refuse(FailureKind::kInsecureRedirect, "Redirect from HTTPS to HTTP refused", shown);
    }
    if (!cracked || (cracked->scheme != UrlScheme::kHttp && !goes_https)) {
      return refuse(FailureKind::kTransfer, "Unsupported protocol", shown);
    }
    if (redirects >= impl.max_redirects) {
      return refuse(FailureKind::kTooManyRedirects, "Number of redirects hit maximum amount",
                    "more than " + std::to_string(impl.max_redirects) + " redirects");
    }
    hop.https = goes_https;
    hop.host = cracked->host;
    hop.port = cracked->port;
    hop.target = EscapeRequestTarget(cracked->path.substr(0, cracked->path.find('#')));
    // 301, 302 and 303 turn a POST into a GET without a body; 307 and 308 repeat it.
    if (code == 303 || ((code == 301 || code == 302) && hop.method == "POST")) {
      if (hop.method != "HEAD") hop.method = "GET";
      hop.has_body = false;
    }
  }
  if (status != nullptr) *status = response;
  return true;
}

}  // namespace platform::inet
