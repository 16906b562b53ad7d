// The WinINet client against real servers on 127.0.0.1: HTTP servers of the test itself and,
// when the test runner offers one (FEEDPROBE_TEST_HTTPS_PORT), an HTTPS server with a
// self-signed certificate for 127.0.0.1 (the file FEEDPROBE_TEST_HTTPS_AUTHORITY) that serves
// /doc and a redirect to plain HTTP at /to-plain.
#include <httplib.h>  // before wininet.h: it brings winsock2.h and windows.h
#include <wincrypt.h>
#include <wininet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/inet/http_client.h"
#include "platform/inet/transfer_cancellation.h"
#include "platform/inet/win_certificate_trust.h"

namespace platform::inet {
namespace {

// An HTTP server on 127.0.0.1 at an ephemeral port that counts requests and TCP connections,
// may demand Basic authentication, and holds stalled requests unanswered until it is
// released or destroyed.
class LocalServer {
 public:
  // Each connection the server accepts becomes one task on the queue that new_task_queue creates,
  // and keep-alive requests are served inside that same task. Counting the enqueue calls therefore
  // counts TCP connections, not requests.
  LocalServer() {
    server_.new_task_queue = [this] { return new CountingQueue(&connections_); };
    // WinINet keeps idle connections open; they hold the server's stop up this long.
    server_.set_keep_alive_timeout(1);
    // The pre-routing handler runs before any route for every request. It counts the request and
    // records its Authorization value (empty when the header is absent). It answers 401 itself
    // unless no value is required or the value matches. Returning Unhandled passes the request on
    // to the registered routes.
    server_.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          ++requests_;
          std::string authorization = request.get_header_value("Authorization");
          {
            std::lock_guard<std::mutex> lock(mutex_);
            authorizations_.push_back(authorization);
          }
          // required_authorization_ is read here on server threads without the mutex.
          // RequireAuthorization must therefore be called before Start.
          if (required_authorization_.empty() || authorization == required_authorization_) {
            return httplib::Server::HandlerResponse::Unhandled;
          }
          response.status = 401;
          response.set_header("WWW-Authenticate", "Basic realm=\"feedprobe tests\"");
          response.set_content("authentication required", "text/plain");
          return httplib::Server::HandlerResponse::Handled;
        });
  }
  // Release comes first so that stalled handlers wake and return. Otherwise stop() would wait on
  // pool threads blocked on changed_. stop and join run only if Start created the listener thread.
  ~LocalServer() {
    Release();
    if (listener_.joinable()) {
      server_.stop();
      listener_.join();
    }
  }

  httplib::Server& routes() { return server_; }
  void Reply(const std::string& pattern, int status, std::string body) {
    // status and body are captured by value, so each route answers with its own copy after Reply
    // returns.
    server_.Get(pattern, [status, body](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "text/plain");
    });
  }
  void Redirect(const std::string& pattern, std::string location) {
    server_.Get(pattern, [location](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", location);
    });
  }
  void Stall(const std::string& pattern) {
    // The handler counts itself as stalled and wakes WaitForStalled. It then blocks its pool
    // thread until Release. It leaves the response untouched; the bystander test expects status
    // 200 once it is released.
    server_.Get(pattern, [this](const httplib::Request&, httplib::Response&) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++stalled_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
  }
  // "Authorization" value every request must carry.
  void RequireAuthorization(std::string value) { required_authorization_ = std::move(value); }

  // bind_to_any_port returns the chosen port, or -1 on failure. ASSERT_GT only leaves Start, not
  // the test, so a failed bind still returns here with no listener. Polling is_running keeps a
  // request from racing the listener thread.
  void Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    listener_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // released_ stays true for the rest of the server's life, so handlers that stall after this
  // return at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Returns true as soon as count handlers have stalled. Returns false if that takes over ten
  // seconds, so a broken client fails the test instead of hanging it.
  bool WaitForStalled(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return stalled_ >= count; });
  }

  int port() const { return port_; }
  int requests() const { return requests_; }
  int connections() const { return connections_; }
  // Returns a copy under the mutex, because server threads may still append while the test reads.
  std::vector<std::string> authorizations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return authorizations_;
  }

 private:
  // At most eight connections are served at once, because each stalled request holds one of the
  // eight pool threads until Release.
  class CountingQueue final : public httplib::TaskQueue {
   public:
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

  httplib::Server server_;
  std::thread listener_;
  int port_ = 0;
  std::string required_authorization_;
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int stalled_ = 0;
  std::vector<std::string> authorizations_;
};

class StringSink final : public BodySink {
 public:
  explicit StringSink(int only_status = 0) : only_status_(only_status) {}
  // only_status 0 accepts every status. Otherwise only that code is accepted. For example,
  // StringSink(200) refuses a 404, and its text stays empty.
  bool Accept(int status_code) override { return only_status_ == 0 || status_code == only_status_; }
  void Write(std::string_view chunk) override { text.append(chunk); }
  std::string text;

 private:
  int only_status_;
};

class WinHttpClientTest : public ::testing::Test {
 protected:
  std::unique_ptr<Connection> ConnectTo(int port, std::string user = "",
                                        std::string password = "") {
    ConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(port);
    settings.user_name = std::move(user);
    settings.password = std::move(password);
    return ConnectWith(settings);
  }
  // EXPECT_NE is non-fatal: the test goes on and the connection is returned whether or not it is
  // null.
  std::unique_ptr<Connection> ConnectWith(const ConnectionSettings& settings) {
    auto connection = client_.Connect(settings);
    EXPECT_NE(connection, nullptr);
    return connection;
  }

  Client client_{"feedprobe tests"};
};

// Three 300 KiB GETs and two POSTs must all travel one TCP connection. The server counters at the
// end show this: 5 requests, 1 connection.
TEST_F(WinHttpClientTest, GetsAndPostsOverOneKeptAliveConnection) {
  const std::string big(300 * 1024, 'x');
  LocalServer server;
  server.Reply("/big", 200, big);
  server.routes().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("got " + request.body + " as " + request.get_header_value("Content-Type"),
                         "application/xml");
  });
  server.Start();
  // WinINet must not take the proxy of the environment.
  SetEnvironmentVariableA("http_proxy", "http://127.0.0.1:1");
  auto connection = ConnectTo(server.port());
  SetEnvironmentVariableA("http_proxy", nullptr);

  for (int i = 0; i < 3; ++i) {
    StringSink sink;
    ResponseStatus status;
    ASSERT_TRUE(connection->Get("/big", sink, &status)) << connection->last_failure().text;
    EXPECT_EQ(status.code, 200);
    EXPECT_EQ(status.text, "OK");
    EXPECT_EQ(sink.text, big);
  }
  std::string answer;
  ResponseStatus status;
  ASSERT_TRUE(
      connection->Post("/echo", "<doc/>", {"Content-Type: application/xml"}, &status, &answer));
  EXPECT_EQ(answer, "got <doc/> as application/xml");
  // The second POST has no Content-Type header and passes a limit of 5. Of "got <doc/> as " only
  // the first five characters "got <" reach answer, which the expectation checks.
  ASSERT_TRUE(connection->Post("/echo", "<doc/>", {}, &status, &answer, 5));
  EXPECT_EQ(answer, "got <");

  EXPECT_EQ(server.requests(), 5);
  EXPECT_EQ(server.connections(), 1);
}

// A 404 is a finished exchange, not a failure. Get returns true with the code and reason phrase,
// and last_failure stays kNone. StringSink(200) refuses the error body.
TEST_F(WinHttpClientTest, ReportsStatusTextAndLetsTheSinkDropAnErrorBody) {
  LocalServer server;
  server.Reply("/missing", 404, "no such page");
  server.Start();
  auto connection = ConnectTo(server.port());
  StringSink sink(200);
  ResponseStatus status;
  ASSERT_TRUE(connection->Get("/missing", sink, &status));
  EXPECT_EQ(status.code, 404);
  EXPECT_EQ(status.text, "Not Found");
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kNone);
}

// Each case uses a fresh server, so its counters and recorded headers belong to that case alone.
TEST_F(WinHttpClientTest, AuthenticatesWithBasic) {
  struct Case {
    std::string password;
    int expected_status;
  };
  for (const Case& c : {Case{"pa55", 200}, Case{"wrong", 401}}) {
    SCOPED_TRACE(c.password);
    LocalServer server;
    server.RequireAuthorization("Basic YW5uOnBhNTU=");  // ann:pa55
    server.Reply("/doc", 200, "secret");
    server.routes().Post("/post", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/plain");
    });
    server.Start();
    auto connection = ConnectTo(server.port(), "ann", c.password);

    StringSink sink(200);
    ResponseStatus status;
    ASSERT_TRUE(connection->Get("/doc", sink, &status)) << connection->last_failure().text;
    // A wrong password ends in the server's 401, which Get still reports as success with that
    // status. The sink accepts only 200, so the 401 body is dropped.
    EXPECT_EQ(status.code, c.expected_status);
    EXPECT_EQ(sink.text, c.expected_status == 200 ? "secret" : "");

    std::string answer;
    // The POST must carry the same credentials. With the wrong password it also ends in 401, and
    // answer is not checked then.
    ASSERT_TRUE(connection->Post("/post", "<body/>", {}, &status, &answer));
    EXPECT_EQ(status.code, c.expected_status);
    if (c.expected_status == 200) {
      EXPECT_EQ(answer, "<body/>");
    }
  }
}

// max_redirects is 3. /old and /form each take one hop to /new, and /away takes one hop to another
// port. /a and /b bounce back and forth forever, which exercises the limit.
TEST_F(WinHttpClientTest, FollowsABoundedNumberOfRedirectsWithoutCarryingCredentialsAway) {
  LocalServer elsewhere;
  elsewhere.Reply("/doc", 200, "elsewhere");
  elsewhere.Start();
  LocalServer server;
  server.Redirect("/old", "/new");
  server.Reply("/new", 200, "moved here");
  server.Redirect("/away", "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/doc");
  server.Redirect("/a", "/b");
  server.Redirect("/b", "/a");
  server.routes().Post("/form", [](const httplib::Request&, httplib::Response& response) {
    response.status = 302;
    response.set_header("Location", "/new");
  });
  server.Start();
  ConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<uint16_t>(server.port());
  settings.user_name = "ann";
  settings.password = "pa55";
  settings.max_redirects = 3;
  auto connection = ConnectWith(settings);

  StringSink sink;
  ResponseStatus status;
  ASSERT_TRUE(connection->Get("/old", sink, &status)) << connection->last_failure().text;
  EXPECT_EQ(status.code, 200);
  EXPECT_EQ(sink.text, "moved here");

  // A POST answered with 302 goes on as a GET without its body.
  std::string answer;
  // Expected: the 302 on /form is followed by a GET of /new, so answer holds that page.
  ASSERT_TRUE(connection->Post("/form", "<doc/>", {}, &status, &answer))
      << connection->last_failure().text;
  EXPECT_EQ(status.code, 200);
  EXPECT_EQ(answer, "moved here");

  StringSink away_sink;
  ASSERT_TRUE(connection->Get("/away", away_sink, &status)) << connection->last_failure().text;
  EXPECT_EQ(away_sink.text, "elsewhere");
  // The other server must have seen exactly one request, and it must carry no Authorization
  // header. This shows that the user name and password set for this connection stayed behind.
  EXPECT_EQ(elsewhere.authorizations(), std::vector<std::string>{""});

  // Requests counted before the loop are subtracted, so the check below counts only the loop's
  // requests.
  int before = server.requests();
  EXPECT_FALSE(connection->Get("/a", sink, &status));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTooManyRedirects);
  EXPECT_EQ(connection->last_failure().text, "Number of redirects hit maximum amount");
  EXPECT_EQ(server.requests() - before, 4);  // the request and the three redirects it may follow
}

TEST_F(WinHttpClientTest, RefusedConnectionAndCutBodyFailWithReadableTexts) {
  int closed_port;
  {
    LocalServer gone;
    gone.Start();
    closed_port = gone.port();
  }
  auto connection = ConnectTo(closed_port, "ann", "Very-Secret-99");
  StringSink sink;
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  const Failure& failure = connection->last_failure();
  EXPECT_EQ(failure.kind, FailureKind::kConnect);
  EXPECT_EQ(failure.code, ERROR_INTERNET_CANNOT_CONNECT);
  // The text must equal ErrorText of the code, and must not contain "Internet error". The detail
  // must not contain the password given to ConnectTo.
  EXPECT_EQ(failure.text, ErrorText(failure.code));
  EXPECT_EQ(failure.text.find("Internet error"), std::string::npos) << failure.text;
  EXPECT_EQ(failure.detail.find("Very-Secret-99"), std::string::npos) << failure.detail;

  LocalServer server;
  server.routes().Get("/cut", [](const httplib::Request&, httplib::Response& response) {
    // The response declares 100 bytes but delivers only 10. The provider's second call comes at
    // offset 10 and returns false, closing the connection. The client sees a body shorter than its
    // Content-Length.
    response.set_content_provider(100, "text/plain",
                                  [](size_t offset, size_t, httplib::DataSink& data) {
                                    if (offset != 0) return false;  // closes the connection
                                    data.write("first half", 10);
                                    return true;
                                  });
  });
  server.Start();
  connection = ConnectTo(server.port());
  EXPECT_FALSE(connection->Get("/cut", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTransfer);
}

// The stalled handler never answers. Only the one-second inactivity timeout can end the Get, and
// it must report kTimeout with ERROR_INTERNET_TIMEOUT. The server's destructor releases the
// handler afterwards.
TEST_F(WinHttpClientTest, InactivityEndsAStalledTransfer) {
  LocalServer server;
  server.Stall("/stall");
  server.Start();
  ConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<uint16_t>(server.port());
  settings.inactivity_timeout = std::chrono::seconds(1);
  auto connection = ConnectWith(settings);
  // The Get runs on its own thread, so the main thread can bound the wait and fail instead of
  // hanging.
  auto transfer = std::async(std::launch::async, [&connection] {
    StringSink sink;
    return connection->Get("/stall", sink, nullptr);
  });
  // Liveness only: the one-second time-out must end the transfer long before this.
  ASSERT_EQ(transfer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(transfer.get());
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTimeout);
  EXPECT_EQ(connection->last_failure().code, ERROR_INTERNET_TIMEOUT);
}

// Both threads stall on the same server through separate connections. Only the transferring thread
// installs the token through TransferCancellationScope, so Cancel must end its transfer alone.
TEST_F(WinHttpClientTest, AnotherThreadAbortsTheStalledTransfersOfOneThreadOnly) {
  LocalServer server;
  server.Stall("/stall");
  server.Reply("/doc", 200, "fine");
  server.Start();
  auto connection = ConnectTo(server.port());
  auto bystander_connection = ConnectTo(server.port());
  auto token = std::make_shared<TransferCancellationToken>();

  auto transfer = std::async(std::launch::async, [&connection, token]() mutable {
    // The scope binds the token to this thread. CurrentTransferCancellation below reaches the same
    // token, even after the main thread drops its reference.
    TransferCancellationScope scope(std::move(token));
    StringSink sink;
    bool ok = connection->Get("/stall", sink, nullptr);
    FailureKind kind = connection->last_failure().kind;
    // Still cancelled: a later transfer of this thread fails at once, without a request.
    bool later_ok = connection->Get("/doc", sink, nullptr);
    CurrentTransferCancellation()->Reset();
    bool after_reset_ok = connection->Get("/doc", sink, nullptr);
    return std::make_tuple(ok, kind, later_ok, after_reset_ok, sink.text);
  });
  auto bystander = std::async(std::launch::async, [&bystander_connection] {
    StringSink sink;
    ResponseStatus status;
    return bystander_connection->Get("/stall", sink, &status) && status.code == 200;
  });
  // Cancel waits until both requests are blocked in the server. This way it ends a transfer
  // already under way, not one that has not started.
  ASSERT_TRUE(server.WaitForStalled(2));
  token->Cancel();
  token.reset();  // only the transferring thread holds it now
  ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [ok, kind, later_ok, after_reset_ok, text] = transfer.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(kind, FailureKind::kAborted);
  EXPECT_FALSE(later_ok);
  EXPECT_TRUE(after_reset_ok);
  EXPECT_EQ(text, "fine");
  // Three requests: the two stalled ones and the /doc after Reset. The /doc sent while still
  // cancelled never reached the server. The same sink was used for all three Gets, and only the
  // last filled it with "fine".
  EXPECT_EQ(server.requests(), 3);

  // The other thread's transfer goes on until the server answers it.
  EXPECT_EQ(bystander.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  server.Release();
  EXPECT_TRUE(bystander.get());
}

// The token is cancelled before the scope exists. The Get must fail as kAborted with the text for
// ERROR_INTERNET_OPERATION_CANCELLED, and zero requests show that nothing was sent.
TEST_F(WinHttpClientTest, CancelledThreadSendsNothing) {
  auto token = std::make_shared<TransferCancellationToken>();
  token->Cancel();
  LocalServer server;
  server.Reply("/doc", 200, "fine");
  server.Start();
  auto connection = ConnectTo(server.port());
  TransferCancellationScope scope(token);
  StringSink sink;
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kAborted);
  EXPECT_EQ(connection->last_failure().text, ErrorText(ERROR_INTERNET_OPERATION_CANCELLED));
  EXPECT_EQ(server.requests(), 0);
}

// wine_get_version is exported by Wine's ntdll.dll and not by the Windows one. A non-null address
// therefore means the tests run under Wine.
bool RunsUnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// HTTPS against the runner's server: without an OpenSSL for this platform the test cannot
// start one itself.
class WinHttpsClientTest : public WinHttpClientTest {
 protected:
  // Without the port variable every HTTPS test is skipped, not failed. atoi gives 0 for a value
  // that is not a number.
  void SetUp() override {
    const char* port = getenv("FEEDPROBE_TEST_HTTPS_PORT");
    if (port == nullptr || *port == '\0') {
      GTEST_SKIP() << "no HTTPS server: FEEDPROBE_TEST_HTTPS_PORT is not set (ctest sets it)";
    }
    settings_.host = "127.0.0.1";
    settings_.port = static_cast<uint16_t>(atoi(port));
    settings_.https = true;
  }

  ConnectionSettings settings_;
};

TEST_F(WinHttpsClientTest, ClassifiesTheCertificateAndHonoursTheRelaxations) {
  // The option values 0 to 3 appear as numbers in the SCOPED_TRACE text.
  enum Options { kStrict, kAcceptUnknownAuthority, kIgnoreInvalid, kBoth };
  struct Case {
    const char* host;  // the certificate names 127.0.0.1 only
    Options options;
    FailureKind expected;  // kNone: accepted
    DWORD code;
  };
  const Case cases[] = {
      {"127.0.0.1", kStrict, FailureKind::kUnknownAuthority, ERROR_INTERNET_INVALID_CA},
      {"127.0.0.1", kIgnoreInvalid, FailureKind::kUnknownAuthority, ERROR_INTERNET_INVALID_CA},
      {"127.0.0.1", kAcceptUnknownAuthority, FailureKind::kNone, 0},
      {"localhost", kAcceptUnknownAuthority, FailureKind::kCertificateName,
       ERROR_INTERNET_SEC_CERT_CN_INVALID},
      {"localhost", kBoth, FailureKind::kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " with options " + std::to_string(c.options));
    settings_.host = c.host;
    auto connection = ConnectWith(settings_);
    RequestOptions options;
    options.accept_unknown_authority = c.options == kAcceptUnknownAuthority || c.options == kBoth;
    options.ignore_invalid_certificate = c.options == kIgnoreInvalid || c.options == kBoth;
    StringSink sink;
    ResponseStatus status;
    bool ok = connection->Get("/doc", sink, &status, options);
    const Failure& failure = connection->last_failure();
    EXPECT_EQ(failure.kind, c.expected) << failure.text;
    // Accepted cases expect code 0 alongside kNone.
    EXPECT_EQ(failure.code, static_cast<int>(c.code));
    EXPECT_EQ(ok, c.expected == FailureKind::kNone);
    if (!ok) {
      EXPECT_EQ(failure.text.find("Internet error"), std::string::npos) << failure.text;
    }
    if (ok) {
      EXPECT_EQ(status.code, 200);
      EXPECT_EQ(sink.text, "over tls\n");
    }
  }
}

// The first certificate of a PEM file.
PCCERT_CONTEXT LoadCertificate(const std::string& file) {
  // The file is read whole in binary mode. A missing file yields an empty string, and the first
  // conversion then fails, so the function returns nullptr.
  std::ifstream in(file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  // The first call passes no buffer and only learns the decoded size. The second call fills a
  // buffer of that size. The caller owns the returned context and must free it with
  // CertFreeCertificateContext.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return nullptr;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  return CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
}

// The authority file holds the server's own self-signed certificate. That certificate must chain
// to the file, and must not chain to a name with ".missing" appended, since no such file exists.
TEST_F(WinHttpsClientTest, TrustsTheAuthoritiesOfTheConnectionsFileButStillChecksTheName) {
  const std::string authority = getenv("FEEDPROBE_TEST_HTTPS_AUTHORITY");
  PCCERT_CONTEXT certificate = LoadCertificate(authority);
  ASSERT_NE(certificate, nullptr);
  EXPECT_TRUE(ChainsToAuthorityOf(certificate, authority));
  EXPECT_FALSE(ChainsToAuthorityOf(certificate, authority + ".missing"));
  CertFreeCertificateContext(certificate);

  // Wine's WinINet hands out no server certificate after it refused the authority
  // (ERROR_INTERNET_INCORRECT_HANDLE_STATE), so there the file cannot lift the refusal.
  const bool file_honoured = !RunsUnderWine();
  struct Case {
    const char* host;
    std::string authorities_file;
    FailureKind expected;
  };
  const Case cases[] = {
      {"127.0.0.1", authority,
       file_honoured ? FailureKind::kNone : FailureKind::kUnknownAuthority},
      {"localhost", authority,
       file_honoured ? FailureKind::kCertificateName : FailureKind::kUnknownAuthority},
      {"127.0.0.1", authority + ".missing", FailureKind::kUnknownAuthority},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " trusting " + c.authorities_file);
    settings_.host = c.host;
    settings_.trusted_authorities_file = c.authorities_file;
    auto connection = ConnectWith(settings_);
    StringSink sink;
    bool ok = connection->Get("/doc", sink, nullptr);
    EXPECT_EQ(connection->last_failure().kind, c.expected) << connection->last_failure().text;
    EXPECT_EQ(ok, c.expected == FailureKind::kNone);
    // The body must arrive only when the Get succeeds. A refused certificate leaves the sink
    // empty.
    EXPECT_EQ(sink.text, ok ? "over tls\n" : "");
  }
}

// This test uses a second server port from the runner, one where the server asks for a client
// certificate. accept_unknown_authority is set so that the self-signed certificate does not stop
// the handshake first.
TEST_F(WinHttpsClientTest, ServerAskingForAClientCertificate) {
  // Wine's secure channel fails the handshake as a whole (ERROR_INTERNET_SECURITY_CHANNEL_ERROR)
  // where Windows asks for a certificate (ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED).
  const bool asked = !RunsUnderWine();
  settings_.port = static_cast<uint16_t>(atoi(getenv("FEEDPROBE_TEST_HTTPS_CLIENT_AUTH_PORT")));
  auto connection = ConnectWith(settings_);
  RequestOptions options;
  options.accept_unknown_authority = true;
  StringSink sink;
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr, options));
  EXPECT_EQ(connection->last_failure().kind,
            asked ? FailureKind::kClientCertificateNeeded : FailureKind::kTransfer)
      << connection->last_failure().text;
  EXPECT_EQ(connection->last_failure().code, static_cast<int>(
      asked ? ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED : ERROR_INTERNET_SECURITY_CHANNEL_ERROR));

  // This client offers no certificate from files yet; the caller learns to try another.
  const std::string authority = getenv("FEEDPROBE_TEST_HTTPS_AUTHORITY");
  // Both parts of the pair name the authority file. The request must still fail, as
  // kClientCertificateUnusable on Windows. The sink stays empty across both attempts.
  options.client_certificate = {authority, authority};
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr, options));
  EXPECT_EQ(connection->last_failure().kind,
            asked ? FailureKind::kClientCertificateUnusable : FailureKind::kTransfer)
      << connection->last_failure().text;
  EXPECT_EQ(sink.text, "");
}

// The HTTPS server's /to-plain redirects to plain HTTP, and the client must refuse to follow it
// even with the authority accepted. The fixed text names the refusal. The detail names the target,
// with <password> where the expected text holds passwords.
TEST_F(WinHttpsClientTest, RefusesARedirectToPlainHttp) {
  auto connection = ConnectWith(settings_);
  RequestOptions lenient;
  lenient.accept_unknown_authority = true;
  StringSink sink;
  EXPECT_FALSE(connection->Get("/to-plain", sink, nullptr, lenient));
  const Failure& failure = connection->last_failure();
  EXPECT_EQ(failure.kind, FailureKind::kInsecureRedirect);
  EXPECT_EQ(failure.text, "Redirect from HTTPS to HTTP refused");
  EXPECT_EQ(failure.detail,
            "the server redirected to http://ann:<password>@127.0.0.1:1/doc?_password=<password>");
}

}  // namespace
}  // namespace platform::inet
