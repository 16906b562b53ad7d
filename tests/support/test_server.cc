/*
 * Wraps an httplib server, plain or TLS, on a loopback port with canned routes, request recording,
 * optional Basic or Digest authentication and handlers that block until released. Each request
 * first passes BeforeRouting, which records it in received_ and files its index in pending_bodies_
 * under the Request's address. The body is copied in later by the Post wrapper or the logger.
 * Start binds, listens on its own thread and waits until the server runs. mutex_ guards recordings
 * and stall state, and changed_ wakes stalled handlers and WaitForStalled.
 */
#include "support/test_server.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <map>
#include <random>
#include <stdexcept>
#include <utility>

namespace testing_support {
namespace {

// Two lowercase hex digits per byte, high nibble first: 0xAF gives af.
std::string Hex(const unsigned char* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return text;
}

// MD5 for Digest authentication: OpenSSL on Linux, the system's CNG on Windows.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[16];
#ifdef _WIN32
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  // CNG calls return 0 on success. The provider handle is closed even when hashing fails.
  bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0) == 0;
  if (done) {
    done = BCryptHash(algorithm, nullptr, 0,
                      reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                      static_cast<ULONG>(text.size()), digest, sizeof digest) == 0;
    BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  if (!done) throw std::runtime_error("test server: no MD5");
#else
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
#endif
  return Hex(digest, sizeof digest);
}

// Base64 with padding, three input bytes to four characters, with = for each byte missing from a
// short last group: ab gives YWI=.
std::string Base64(const std::string& text) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t group = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) group |= static_cast<unsigned char>(text[i + 1]) << 8;
    if (i + 2 < text.size()) group |= static_cast<unsigned char>(text[i + 2]);
    encoded += kAlphabet[(group >> 18) & 63];
    encoded += kAlphabet[(group >> 12) & 63];
    encoded += i + 1 < text.size() ? kAlphabet[(group >> 6) & 63] : '=';
    encoded += i + 2 < text.size() ? kAlphabet[group & 63] : '=';
  }
  return encoded;
}

// The name="value" and name=value pairs of a Digest authorization header.
std::map<std::string, std::string> DigestFields(const std::string& header) {
  std::map<std::string, std::string> fields;
  // Parsing starts after the first space, past the scheme word, so a header without a space gives
  // an empty map. Quoted values end at the next quote with no escapes, bare values at the next
  // comma. Example: Digest username="u", nc=00000001 gives username u and nc 00000001.
  size_t i = header.find(' ');
  while (i != std::string::npos && i < header.size()) {
    while (i < header.size() && (header[i] == ' ' || header[i] == ',')) ++i;
    size_t equals = header.find('=', i);
    if (equals == std::string::npos) break;
    std::string name = header.substr(i, equals - i);
    std::string value;
    i = equals + 1;
    if (i < header.size() && header[i] == '"') {
      size_t close = header.find('"', i + 1);
      if (close == std::string::npos) break;
      value = header.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = header.find(',', i);
      value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end;
    }
    fields[name] = value;
  }
  return fields;
}

}  // namespace

// The server's worker pool, counting the TCP connections it is handed.
class TestServer::CountingQueue final : public httplib::TaskQueue {
 public:
  // Eight worker threads. The counter rises for each task handed to the pool, before the task
  // runs.
  explicit CountingQueue(std::atomic<int>* connections) : connections_(connections), pool_(8) {}
  void enqueue(std::function<void()> task) override {
    ++*connections_;
    pool_.enqueue(std::move(task));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<int>* connections_;
  httplib::ThreadPool pool_;
};

TestServer::TestServer() : server_(std::make_unique<httplib::Server>()) { Configure(); }

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
TestServer::TestServer(const TlsServerSetup& tls)
    : server_(std::make_unique<httplib::SSLServer>(
          tls.certificate.c_str(), tls.key.c_str(),
          tls.client_authority.empty() ? nullptr : tls.client_authority.c_str())),
      https_(true) {
  // is_valid is false when the certificate or key files cannot be loaded, so a bad setup throws
  // here rather than at Start.
  if (!server_->is_valid()) throw std::runtime_error("test server: unusable certificate files");
  Configure();
}
#else
TestServer::TestServer(const TlsServerSetup&) {
  throw std::runtime_error("test server: HTTPS needs the HTTP library's OpenSSL support");
}
#endif

void TestServer::Configure() {
  // httplib deletes the queue it gets from this factory. Every queue created counts into the same
  // connections_.
  server_->new_task_queue = [this] { return new CountingQueue(&connections_); };
  // Requests are recorded before they are answered (so a client never sees an answer before
  // its request counts) and get their body once the server has read it.
  server_->set_logger([this](const httplib::Request& request, const httplib::Response&) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only requests recorded while keep_requests_ was set have an entry. The entry is erased here
    // because its key is the Request's address, which a later request can reuse.
    auto pending = pending_bodies_.find(&request);
    if (pending == pending_bodies_.end()) return;
    received_[pending->second].body = request.body;
    pending_bodies_.erase(pending);
  });
  server_->set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return BeforeRouting(request, response);
      });
  server_->set_keep_alive_max_count(1000);
  // A client that reads slowly (a large document under an emulator) still gets it whole.
  server_->set_write_timeout(60, 0);
#ifdef _WIN32
  // WinINet keeps idle connections in a pool of the process after the plug-in closed its
  // handles; a short keep-alive lets Stop return soon instead of after 5 s.
  server_->set_keep_alive_timeout(1);
#endif
}

TestServer::~TestServer() { Stop(); }

TestServer& TestServer::Get(const std::string& pattern, Handler handler) {
  server_->Get(pattern, std::move(handler));
  return *this;
}

TestServer& TestServer::Post(const std::string& pattern, Handler handler) {
  // The body is recorded before the answer goes out, so a client that has its answer finds it.
  server_->Post(pattern, [this, handler = std::move(handler)](const httplib::Request& request,
                                                              httplib::Response& response) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto pending = pending_bodies_.find(&request);
      if (pending != pending_bodies_.end()) received_[pending->second].body = request.body;
    }
    handler(request, response);
  });
  return *this;
}

TestServer& TestServer::Reply(const std::string& pattern, int status, std::string body,
                              std::string content_type) {
  // GET only. Body and content type are copied into the handler and answered unchanged on every
  // request.
  return Get(pattern, [status, body = std::move(body), content_type = std::move(content_type)](
                          const httplib::Request&, httplib::Response& response) {
    response.status = status;
    response.set_content(body, content_type.c_str());
  });
}

TestServer& TestServer::Redirect(const std::string& pattern, std::string location, int status) {
  Handler handler = [location = std::move(location), status](const httplib::Request&,
                                                             httplib::Response& response) {
    response.status = status;
    response.set_header("Location", location);
  };
  // The same handler serves GET and POST, so a redirected POST also gets the Location.
  Get(pattern, handler);
  return Post(pattern, handler);
}

TestServer& TestServer::Stall(const std::string& pattern) {
  // Each matching request keeps its worker thread, one of the pool's eight, inside
  // StallUntilStopped until Release or Stop.
  Handler handler = [this](const httplib::Request&, httplib::Response&) { StallUntilStopped(); };
  Get(pattern, handler);
  return Post(pattern, handler);
}

TestServer& TestServer::CloseMidBody(const std::string& pattern, std::string sent_part,
                                     size_t declared_length) {
  return Get(pattern, [sent_part = std::move(sent_part), declared_length](
                          const httplib::Request&, httplib::Response& response) {
    // The provider declares declared_length bytes, writes sent_part at offset 0, and ends the
    // connection on its next call. Example: sent_part abc with 10 declared leaves the client 3 of
    // 10 bytes.
    response.set_content_provider(declared_length, "text/plain",
                                  [sent_part](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset != 0) return false;  // closes the connection
                                    sink.write(sent_part.data(), sent_part.size());
                                    return true;
                                  });
  });
}

TestServer& TestServer::RequireBasic(std::string user, std::string password) {
  authentication_ = Authentication::kBasic;
  user_ = std::move(user);
  password_ = std::move(password);
  realm_ = "feedprobe tests";
  return *this;
}

TestServer& TestServer::RequireDigest(std::string user, std::string password, std::string realm) {
  authentication_ = Authentication::kDigest;
  user_ = std::move(user);
  password_ = std::move(password);
  realm_ = std::move(realm);
  // A random nonce of 32 hex digits, taken from the low byte of each random() value. It stays
  // fixed until RequireDigest is called again, so every client answers this one nonce.
  std::random_device random;
  unsigned char bytes[16];
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  nonce_ = Hex(bytes, sizeof bytes);
  return *this;
}

void TestServer::Start() {
  // bind_to_any_port returns the chosen port, or a negative value when binding fails.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ < 0) throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    // Set when listen_after_bind returns, so the wait below also ends if listening fails at once.
    listener_ended_ = true;
  });
  // stop() only takes effect once the server runs.
  while (!server_->is_running() && !listener_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer& TestServer::KeepAliveTimeout(std::chrono::seconds timeout) {
  server_->set_keep_alive_timeout(static_cast<time_t>(timeout.count()));
  return *this;
}

void TestServer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void TestServer::Stop() {
  // Release first, because a handler stalled in StallUntilStopped holds a pool thread, and the
  // pool's shutdown inside the listener waits for its threads, so the join would hang. The
  // joinable check lets repeated calls and a never-started server pass.
  Release();
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

std::string TestServer::origin() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

int TestServer::stalled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stalled_;
}

bool TestServer::WaitForStalled(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return stalled_ >= count; });
}

std::vector<ReceivedRequest> TestServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy taken under the lock, so later requests do not change the caller's vector.
  return received_;
}

httplib::Server::HandlerResponse TestServer::BeforeRouting(const httplib::Request& request,
                                                           httplib::Response& response) {
  // Counts every request, including those answered 401 and those not kept.
  ++requests_;
  if (keep_requests_) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The body is still empty here; the index lets the Post wrapper or the logger fill it in.
    pending_bodies_[&request] = received_.size();
    received_.push_back({request.method, request.path, request.body,
                         request.get_header_value("Content-Type"),
                         request.get_header_value("Authorization"), request.remote_port,
                         request.target});
  }
  // Unhandled lets httplib route the request. Handled sends this 401 without running any route
  // handler.
  if (Authenticated(request)) return httplib::Server::HandlerResponse::Unhandled;
  response.status = 401;
  if (authentication_ == Authentication::kBasic) {
    response.set_header("WWW-Authenticate", "Basic realm=\"" + realm_ + "\"");
  } else {
    response.set_header(
        "WWW-Authenticate",
        "Digest realm=\"" + realm_ + "\", qop=\"auth\", nonce=\"" + nonce_ + "\", algorithm=MD5");
  }
  response.set_content("authentication required", "text/plain");
  return httplib::Server::HandlerResponse::Handled;
}

bool TestServer::Authenticated(const httplib::Request& request) const {
  const std::string header = request.get_header_value("Authorization");
  switch (authentication_) {
    case Authentication::kNone:
      return true;
    case Authentication::kBasic:
      // The whole header is compared exactly, so another scheme case or extra spaces fail. User u
      // with password p expects Basic dTpw.
      return header == "Basic " + Base64(user_ + ":" + password_);
    case Authentication::kDigest: {
      if (header.rfind("Digest ", 0) != 0) return false;
      std::map<std::string, std::string> fields = DigestFields(header);
      // operator[] turns a missing field into an empty one. A header lacking username, realm or
      // nonce fails here, and one lacking response fails the last comparison.
      if (fields["username"] != user_ || fields["realm"] != realm_ || fields["nonce"] != nonce_) {
        return false;
      }
      std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
      // HA2 uses the uri the client put in the header, not the request's own path.
      std::string ha2 = Md5Hex(request.method + ":" + fields["uri"]);
      // Without qop the digest is MD5(HA1:nonce:HA2); with qop, nc, cnonce and qop join in. The
      // challenge offers qop auth.
      std::string expected = fields["qop"].empty()
                                 ? Md5Hex(ha1 + ":" + nonce_ + ":" + ha2)
                                 : Md5Hex(ha1 + ":" + nonce_ + ":" + fields["nc"] + ":" +
                                          fields["cnonce"] + ":" + fields["qop"] + ":" + ha2);
      return fields["response"] == expected;
    }
  }
  return false;
}

void TestServer::StallUntilStopped() {
  std::unique_lock<std::mutex> lock(mutex_);
  // stalled_ rises and is announced before the wait, so WaitForStalled sees the handler as soon as
  // it blocks. Once Release has run, later stalls return at once, since released_ is never reset.
  ++stalled_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return released_; });
  --stalled_;
}

}  // namespace testing_support
