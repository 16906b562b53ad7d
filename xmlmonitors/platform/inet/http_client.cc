#include "platform/inet/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "platform/inet/transfer_cancellation.h"
#include "platform/inet/url.h"

namespace platform::inet {
namespace {

// Balances the library's process-wide set-up and clean-up over all clients.
class LibraryUse {
 public:
  LibraryUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users_++ == 0) ok_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }
  ~LibraryUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--users_ == 0 && ok_) curl_global_cleanup();
  }
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int users_ = 0;
  static inline bool ok_ = false;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Index of the slot in the library's TLS context that points at the running transfer.
int TlsContextSlot() {
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

bool IsIpAddress(const std::string& host) {
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The host a transfer is connecting to now: a followed redirect may lead to another one.
std::string HostOfTransfer(CURL* easy, const std::string& fallback) {
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || url == nullptr) {
    return fallback;
  }
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  char* part = nullptr;
  if (parsed == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK) {
    return fallback;
  }
  std::string host = part;
  curl_free(part);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The value of a "Location:" header line, without surrounding blanks; none for other lines.
std::optional<std::string_view> LocationValue(std::string_view line) {
  constexpr std::string_view kName = "location:";
  if (!StartsWithIgnoringCase(line, kName)) return std::nullopt;
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
    value.remove_suffix(1);
  }
  return value;
}

// The absolute URL a redirect of the running transfer leads to, resolved against the URL of
// the current hop the way the library resolves it before following; none when it cannot be.
std::optional<std::string> RedirectTarget(CURL* easy, std::string_view location) {
  char* current = nullptr;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (url == nullptr || curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK ||
      current == nullptr || curl_url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  char* resolved = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) return std::nullopt;
  std::string target = resolved;
  curl_free(resolved);
  return target;
}

// Whether the running transfer's current hop is made over HTTPS.
bool CurrentHopIsHttps(CURL* easy) {
  char* current = nullptr;
  return curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &current) == CURLE_OK &&
         current != nullptr && StartsWithIgnoringCase(current, "https:");
}

FailureKind CertificateFailureKind(int verify_error) {
  switch (verify_error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return FailureKind::kUnknownAuthority;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return FailureKind::kCertificateName;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return FailureKind::kCertificateDate;
    default:
      return FailureKind::kCertificateOther;
  }
}

// The receive buffer of a connection's transfer handle.
constexpr long kReceiveBufferBytes = 4096;

// The failure kind of a transfer that the library ended with result; certificate_wanted: the
// server asked for a client certificate that the request did not offer.
FailureKind LibraryFailureKind(CURLcode result, bool certificate_wanted) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FailureKind::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::kTimeout;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::kTooManyRedirects;
    case CURLE_SSL_CERTPROBLEM:
      return FailureKind::kClientCertificateUnusable;
    case CURLE_PEER_FAILED_VERIFICATION:
      return FailureKind::kCertificateOther;
    default:
      return certificate_wanted ? FailureKind::kClientCertificateNeeded : FailureKind::kTransfer;
  }
}

bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// Whether the process has run out of descriptors: a failure to resolve or connect may come
// from a socket or pipe that the library could not open (its resolver opens its own), which
// its result code does not tell apart from the network's failures.
bool DescriptorsExhausted() {
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return false;
  }
  return IsOutOfDescriptors(errno);
}

// Multi handles lent to transfers. Each one holds a wake-up pair of descriptors, so a
// connection borrows one only while its transfer runs, and the pool keeps a few idle ones
// for the next transfers: the descriptors scale with the transfers running at once, not
// with the connections that exist.
class MultiPool {
 public:
  using Multi = std::unique_ptr<CURLM, MultiDeleter>;

  // An idle multi handle or a new one; none when the library cannot make one (errno tells).
  Multi Borrow() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        Multi multi = std::move(idle_.back());
        idle_.pop_back();
        return multi;
      }
    }
    Multi multi(curl_multi_init());
    // Every connection keeps its one TCP connection in its own cache (see Connect); a transfer
    // never leaves a second one behind.
    if (multi != nullptr) curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, 1L);
    return multi;
  }
  void Return(Multi multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(multi));
  }

 private:
  static constexpr size_t kMaxIdle = 8;
  std::mutex mutex_;
  std::vector<Multi> idle_;
};

}  // namespace

std::string ErrorText(int code) { return curl_easy_strerror(static_cast<CURLcode>(code)); }

struct Client::Shared {
  explicit Shared(std::string agent) : user_agent(std::move(agent)) {}
  LibraryUse library;
  std::string user_agent;
  MultiPool multis;
};

// The certificate options a connection was verified under: accept an unknown authority,
// ignore an invalid certificate.
using TlsPolicy = std::pair<bool, bool>;

// What the certificate check of one transfer may accept and what it found.
struct TlsCheck {
  std::string host;
  bool accept_unknown_authority = false;
  bool ignore_invalid_certificate = false;
  FailureKind refusal = FailureKind::kNone;
  std::string refusal_detail;
  bool client_certificate_requested = false;
};

struct Connection::Impl final : TransferCancellationToken::Waker {
  std::shared_ptr<Client::Shared> client;
  // The connection's own cache of kept TCP connections, so that the connection it keeps goes
  // with it whichever multi handle drove its transfers; destroyed after the easy handle.
  std::unique_ptr<CURLSH, ShareDeleter> share;
  std::unique_ptr<CURL, EasyDeleter> easy;
  // Lent by the client's pool while a transfer runs.
  MultiPool::Multi multi;
  std::string origin;  // "https://host:port"
  bool https = false;
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Why the transfer's last socket could not be opened; 0 when it could.
  int socket_error = 0;

  // State of the running transfer.
  TlsCheck tls;
  ResponseStatus status;
  BodySink* sink = nullptr;
  bool body_started = false;
  bool body_accepted = false;
  std::exception_ptr sink_exception;
  // The location of a refused redirect from HTTPS to HTTP, as a message may show it.
  std::string refused_redirect;
  // Certificate policy the kept connection was verified under; none when there may be no
  // kept connection.
  std::optional<TlsPolicy> kept_policy;

  void Wake() override { curl_multi_wakeup(multi.get()); }

  // Opens the transfer's sockets as the library would, closed on exec, and keeps the reason
  // when there is none to be had.
  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* self = static_cast<Impl*>(user);
    curl_socket_t socket_fd =
        socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    self->socket_error = socket_fd == CURL_SOCKET_BAD ? errno : 0;
    return socket_fd;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
      // A new response begins (interim, authentication, redirect or final).
      size_t code_start = line.find(' ');
      self->status = {};
      self->body_started = false;
      if (code_start != std::string_view::npos) {
        std::string_view rest = line.substr(code_start + 1);
        int code = 0;
        size_t i = 0;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
          code = code * 10 + (rest[i] - '0');
          ++i;
        }
        self->status.code = code;
        if (i < rest.size() && rest[i] == ' ') {
          std::string_view text = rest.substr(i + 1);
          while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
            text.remove_suffix(1);
          }
          self->status.text = std::string(text);
        }
      }
    } else if (self->status.code >= 300 && self->status.code < 400) {
      if (std::optional<std::string_view> location = LocationValue(line)) {
        if (!self->RedirectAllowed(*location)) return 0;  // ends the transfer before it follows
      }
    }
    return size * count;
  }

  // A redirect may go from HTTP to HTTPS but never leave HTTPS for an unencrypted hop: the
  // request and its credentials would travel in clear. A location that cannot be resolved
  // counts as leaving, so that nothing doubtful is followed.
  bool RedirectAllowed(std::string_view location) {
    if (location.empty() || !CurrentHopIsHttps(easy.get())) return true;  // nothing to follow
    std::optional<std::string> target = RedirectTarget(easy.get(), location);
    if (target && StartsWithIgnoringCase(*target, "https:")) return true;
    refused_redirect = UrlForMessage(target ? *target : std::string(location));
    return false;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    try {
      if (!self->body_started) {
        self->body_started = true;
        self->body_accepted = self->sink != nullptr && self->sink->Accept(self->status.code);
      }
      if (self->body_accepted) self->sink->Write(std::string_view(data, size * count));
    } catch (...) {
      self->sink_exception = std::current_exception();
      return 0;  // ends the transfer
    }
    return size * count;
  }

  static int OnVerify(int preverified, X509_STORE_CTX* store) {
    if (preverified == 1) return 1;
    auto* ssl =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self =
        ssl == nullptr
            ? nullptr
            : static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsContextSlot()));
    if (self == nullptr) return 0;
    int error = X509_STORE_CTX_get_error(store);
    FailureKind kind = CertificateFailureKind(error);
    bool accepted =
        (kind == FailureKind::kUnknownAuthority && self->tls.accept_unknown_authority) ||
        ((kind == FailureKind::kCertificateName || kind == FailureKind::kCertificateDate) &&
         self->tls.ignore_invalid_certificate);
    if (accepted) {
      X509_STORE_CTX_set_error(store, X509_V_OK);
      return 1;
    }
    if (self->tls.refusal == FailureKind::kNone) {
      self->tls.refusal = kind;
      self->tls.refusal_detail =
          std::string("server certificate refused: ") + X509_verify_cert_error_string(error);
    }
    return 0;
  }

  static int OnClientCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
    auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), TlsContextSlot()));
    if (self != nullptr) self->tls.client_certificate_requested = true;
    return 0;  // no certificate offered
  }

  static CURLcode OnTlsContext(CURL* easy, void* context, void* user) {
    auto* self = static_cast<Impl*>(user);
    auto* ctx = static_cast<SSL_CTX*>(context);
    SSL_CTX_set_ex_data(ctx, TlsContextSlot(), self);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Impl::OnVerify);
    // The name check runs in the chain verification, so that it reaches OnVerify.
    std::string host = HostOfTransfer(easy, self->tls.host);
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
    if (IsIpAddress(host)) {
      X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
    }
    SSL_CTX_set_client_cert_cb(ctx, &Impl::OnClientCertificateRequest);
    return CURLE_OK;
  }

  // The target and the method of the request.
  void PrepareRequest(const Request& request) {
    CURL* handle = easy.get();
    std::string url = origin + EscapeRequestTarget(request.target);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOBODY, request.method == "HEAD" ? 1L : 0L);
    if (request.has_body) {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "HEAD") {
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    bool standard_method =
        request.method == (request.has_body ? "POST" : "GET") || request.method == "HEAD";
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST,
                     standard_method ? nullptr : request.method.c_str());
  }

  // The request's own header lines and the fixed ones; *ok turns false when a line could not
  // be added.
  static std::unique_ptr<curl_slist, HeaderListDeleter> HeaderList(const Request& request,
                                                                   bool* ok) {
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    auto add_header = [&](const char* line) {
      curl_slist* grown = curl_slist_append(headers.get(), line);
      if (grown == nullptr) {
        *ok = false;
        return;
      }
      (void)headers.release();  // grown is the same list, or its first node
      headers.reset(grown);
    };
    for (const std::string& header : request.headers) add_header(header.c_str());
    // No "Expect: 100-continue" round trip; never an answer from a cache on the way.
    for (const char* header : {"Expect:", "Cache-Control: no-cache", "Pragma: no-cache"}) {
      add_header(header);
    }
    return headers;
  }

  // The client certificate and the certificate checks of this request; returns the policy a
  // connection kept by this transfer is verified under.
  TlsPolicy ApplyTlsPolicy(const RequestOptions& options) {
    CURL* handle = easy.get();
    const ClientCertificate& certificate = options.client_certificate;
    bool offers_certificate = !certificate.certificate_file.empty();
    curl_easy_setopt(handle, CURLOPT_SSLCERT,
                     offers_certificate ? certificate.certificate_file.c_str() : nullptr);
    curl_easy_setopt(handle, CURLOPT_SSLKEY,
                     offers_certificate && !certificate.key_file.empty()
                         ? certificate.key_file.c_str()
                         : nullptr);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.ignore_invalid_certificate ? 0L : 2L);
    TlsPolicy policy{options.accept_unknown_authority, options.ignore_invalid_certificate};
    // A kept connection verified under another policy is not reused.
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, https && kept_policy != policy ? 1L : 0L);
    tls.accept_unknown_authority = options.accept_unknown_authority;
    tls.ignore_invalid_certificate = options.ignore_invalid_certificate;
    tls.refusal = FailureKind::kNone;
    tls.refusal_detail.clear();
    tls.client_certificate_requested = false;
    return policy;
  }

  // Clears what the previous transfer left and hands the body to sink.
  void BeginTransfer(BodySink* body_sink) {
    status = {};
    sink = body_sink;
    body_started = false;
    body_accepted = false;
    sink_exception = nullptr;
    refused_redirect.clear();
    error_buffer[0] = '\0';
    socket_error = 0;
  }

  // Drops the references into the request, which does not outlive Send.
  void EndTransfer() {
    sink = nullptr;
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
  }

  // What went wrong with a failed transfer, in the order that names the cause best: a
  // cancellation, a refused redirect, a refused certificate, then the library's result.
  Failure ClassifyFailure(CURLcode result, bool aborted, bool offers_certificate) const {
    Failure failure;
    failure.code = result;
    failure.text = ErrorText(result);
    failure.detail = error_buffer;
    if (aborted) {
      failure.kind = FailureKind::kAborted;
      failure.detail = "the transfer was cancelled";
    } else if (!refused_redirect.empty()) {
      failure.kind = FailureKind::kInsecureRedirect;
      failure.text = "Redirect from HTTPS to HTTP refused";
      failure.detail = "the server redirected to " + refused_redirect;
    } else if (tls.refusal != FailureKind::kNone) {
      failure.kind = tls.refusal;
      failure.detail = tls.refusal_detail;
    } else if (IsOutOfDescriptors(socket_error) ||
               ((result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT ||
                 result == CURLE_FAILED_INIT) &&
                DescriptorsExhausted())) {
      failure.kind = FailureKind::kOutOfDescriptors;
      failure.text = "No file descriptor left";
      failure.detail = std::strerror(socket_error != 0 ? socket_error : EMFILE);
    } else {
      failure.kind = LibraryFailureKind(
          result, tls.client_certificate_requested && !offers_certificate);
    }
    return failure;
  }

  // Runs the prepared transfer on a multi handle lent for its duration, so that a
  // cancellation can wake it.
  CURLcode Run(bool* aborted) {
    std::shared_ptr<TransferCancellationToken> token = CurrentTransferCancellation();
    *aborted = false;
    if (token != nullptr && token->cancelled()) {
      *aborted = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    multi = client->multis.Borrow();
    if (multi == nullptr) {
      socket_error = errno;
      return CURLE_FAILED_INIT;
    }
    if (token != nullptr) token->Register(this);
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
    } else {
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
          result = CURLE_FAILED_INIT;
          break;
        }
        if (running == 0) {
          int left = 0;
          while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
              result = message->data.result;
            }
          }
          break;
        }
        if (token != nullptr && token->cancelled()) {
          *aborted = true;
          result = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
          result = CURLE_FAILED_INIT;
          break;
        }
      }
      // Removing an unfinished transfer aborts it and closes its TCP connection.
      curl_multi_remove_handle(multi.get(), easy.get());
    }
    if (token != nullptr) token->Unregister(this);
    client->multis.Return(std::move(multi));
    return result;
  }
};

Client::Client(std::string user_agent)
    : shared_(std::make_shared<Shared>(std::move(user_agent))) {}

Client::~Client() = default;

std::unique_ptr<Connection> Client::Connect(const ConnectionSettings& settings) const {
  auto impl = std::make_unique<Connection::Impl>();
  impl->client = shared_;
  impl->share.reset(curl_share_init());
  impl->easy.reset(curl_easy_init());
  if (impl->share == nullptr || impl->easy == nullptr ||
      curl_share_setopt(impl->share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) !=
          CURLSHE_OK ||
      curl_easy_setopt(impl->easy.get(), CURLOPT_SHARE, impl->share.get()) != CURLE_OK) {
    return nullptr;
  }
  impl->https = settings.https;
  std::string host =
      settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
  impl->origin = std::string(settings.https ? "https://" : "http://") + host + ":" +
                 std::to_string(settings.port);
  impl->tls.host = settings.host;

  CURL* easy = impl->easy.get();
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Every host monitor keeps its connections for as long as it lives; a smaller receive buffer
  // than the library's 16 KiB costs a few more reads of a large document and nothing else.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->error_buffer);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, shared_->user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are checked hop by hop as their headers arrive (OnHeader); this stops a redirect
  // off an HTTPS origin even if that check were ever passed by.
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, settings.https ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // direct: the environment's proxies are ignored
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings.connect_timeout.count()));
  long inactivity_seconds = static_cast<long>((settings.inactivity_timeout.count() + 999) / 1000);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, inactivity_seconds < 1 ? 1L : inactivity_seconds);
  if (!settings.user_name.empty()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM);
    curl_easy_setopt(easy, CURLOPT_USERNAME, settings.user_name.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, settings.password.c_str());
  }
  // A resumed TLS session would skip the certificate check of a later request.
  curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  if (!settings.trusted_authorities_file.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, settings.trusted_authorities_file.c_str());
  }
  // Certificates are classified in the TLS library's verification; without that hook an HTTPS
  // connection could not honour its options.
  if (curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Connection::Impl::OnTlsContext) !=
          CURLE_OK &&
      settings.https) {
    return nullptr;
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, impl.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Connection::Impl::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Connection::Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Connection::Impl::OnOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, impl.get());
  return std::unique_ptr<Connection>(new Connection(std::move(impl), settings));
}

Connection::Connection(std::unique_ptr<Impl> impl, const ConnectionSettings& settings)
    : impl_(std::move(impl)),
      host_(settings.host),
      port_(settings.port),
      https_(settings.https),
      user_name_(settings.user_name) {}

// The easy handle goes before the cache that holds its TCP connection (member order).
Connection::~Connection() = default;

bool Connection::Send(const Request& request, BodySink* sink, ResponseStatus* status) {
  std::lock_guard<std::mutex> lock(mutex_);
  Impl& impl = *impl_;
  last_failure_ = {};

  impl.PrepareRequest(request);
  bool headers_ok = true;
  std::unique_ptr<curl_slist, HeaderListDeleter> headers = impl.HeaderList(request, &headers_ok);
  curl_easy_setopt(impl.easy.get(), CURLOPT_HTTPHEADER, headers.get());
  TlsPolicy policy = impl.ApplyTlsPolicy(request.options);
  impl.BeginTransfer(sink);

  bool aborted = false;
  CURLcode result = headers_ok ? impl.Run(&aborted) : CURLE_OUT_OF_MEMORY;

  impl.EndTransfer();
  if (status != nullptr) *status = impl.status;
  if (impl.sink_exception) {
    impl.kept_policy.reset();
    std::rethrow_exception(std::exchange(impl.sink_exception, nullptr));
  }
  if (result == CURLE_OK) {
    impl.kept_policy = policy;
    return true;
  }
  impl.kept_policy.reset();
  last_failure_ = impl.ClassifyFailure(
      result, aborted, !request.options.client_certificate.certificate_file.empty());
  return false;
}

}  // namespace platform::inet
