/*
 * Runs the HTTP client against local test servers: plain HTTP cases cover keep-alive reuse, status
 * and body handling, Basic and Digest authentication, redirects, failure texts, the proxy
 * environment, the inactivity time-out and per-thread cancellation, and HTTPS cases cover
 * certificate classification, redirect limits, per-request certificate leniency and client
 * certificates. Each test builds its own TestServer, registers its routes, starts it, and only
 * then connects through the fixture's Client so the port is known. Assertions read the server's
 * counters (requests, connections, received) to show what actually went over the wire, not only
 * what the client reported.
 */
#include "platform/inet/http_client.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/inet/transfer_cancellation.h"
#include "support/redirect_servers.h"
#include "support/test_certificates.h"
#include "support/test_server.h"

namespace platform::inet {
namespace {

using testing_support::TestCertificates;
using testing_support::TestServer;
using testing_support::TlsServerSetup;

// Collects every chunk into text; with only_status nonzero, Accept refuses every other status, so
// StringSink(200) given a 404 returns false and the client drops that body.
class StringSink final : public BodySink {
 public:
  explicit StringSink(int only_status = 0) : only_status_(only_status) {}
  bool Accept(int status_code) override { return only_status_ == 0 || status_code == only_status_; }
  void Write(std::string_view chunk) override { text.append(chunk); }
  std::string text;

 private:
  int only_status_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  // Plain HTTP to the loopback address at the server's port, with all other settings at their
  // defaults; empty user means no authentication.
  std::unique_ptr<Connection> ConnectTo(const TestServer& server, std::string user = "",
                                        std::string password = "") {
    ConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(server.port());
    settings.user_name = std::move(user);
    settings.password = std::move(password);
    return client_.Connect(settings);
  }

  // Shared by every connection a test makes; the string is the user agent handed to the client.
  Client client_{"feedprobe tests"};
};

TEST_F(HttpClientTest, GetsAndPostsOverOneKeptAliveConnection) {
  // 300 KiB, large enough that the body arrives in many chunks through Write.
  const std::string big(300 * 1024, 'x');
  TestServer server;
  server.Reply("/big", 200, big);
  server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
    response.set_content("got " + request.body, "application/xml");
  });
  server.Start();
  auto connection = ConnectTo(server);

  // Three large GETs in a row on the same connection must each deliver the whole body, which the
  // later connections() == 1 check ties to a single kept-alive TCP connection.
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
  EXPECT_EQ(answer, "got <doc/>");
  // A response_limit of 5 keeps only the first five bytes of "got <doc/>", giving "got <".
  ASSERT_TRUE(connection->Post("/echo", "<doc/>", {}, &status, &answer, 5));
  EXPECT_EQ(answer, "got <");

  // Three GETs plus two POSTs make 5 requests; received()[3] is the fourth, the first POST, which
  // carried the explicit Content-Type header.
  EXPECT_EQ(server.requests(), 5);
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(server.received()[3].content_type, "application/xml");
}

// A 404 still counts as a response, so Get returns true and last_failure stays kNone; the body is
// dropped only because StringSink(200) refused it in Accept.
TEST_F(HttpClientTest, ReportsStatusTextAndLetsTheSinkDropAnErrorBody) {
  TestServer server;
  server.Reply("/missing", 404, "no such page");
  server.Start();
  auto connection = ConnectTo(server);
  StringSink sink(200);
  ResponseStatus status;
  ASSERT_TRUE(connection->Get("/missing", sink, &status));
  EXPECT_EQ(status.code, 404);
  EXPECT_EQ(status.text, "Not Found");
  EXPECT_EQ(sink.text, "");
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kNone);
}

TEST_F(HttpClientTest, AuthenticatesWithBasicAndDigest) {
  struct Case {
    bool digest;
    std::string password;
    int expected_status;
  };
  // Each case gets a fresh server; a wrong password still yields true with status 401, since a
  // failed login is a response and not a transfer failure.
  for (const Case& c : {Case{false, "pa55", 200}, Case{false, "wrong", 401},
                        Case{true, "pa55", 200}, Case{true, "wrong", 401}}) {
    SCOPED_TRACE(std::string(c.digest ? "Digest " : "Basic ") + c.password);
    TestServer server;
    if (c.digest)
      server.RequireDigest("ann", "pa55");
    else
      server.RequireBasic("ann", "pa55");
    server.Reply("/doc", 200, "secret");
    server.Post("/post", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(request.body, "text/plain");
    });
    server.Start();
    auto connection = ConnectTo(server, "ann", c.password);

    StringSink sink;
    ResponseStatus status;
    ASSERT_TRUE(connection->Get("/doc", sink, &status));
    EXPECT_EQ(status.code, c.expected_status);
    if (c.expected_status == 200) {
      EXPECT_EQ(sink.text, "secret");
    }

    std::string answer;
    // The POST must authenticate too, and with the right password the echoed text shows the body
    // reached the server intact.
    ASSERT_TRUE(connection->Post("/post", "<body/>", {}, &status, &answer));
    EXPECT_EQ(status.code, c.expected_status);
    if (c.expected_status == 200) {
      EXPECT_EQ(answer, "<body/>");
    }
  }
}

TEST_F(HttpClientTest, FollowsRedirectsAndFailsOnALoop) {
  TestServer server;
  server.Redirect("/old", "/new");
  server.Reply("/new", 200, "moved here");
  // /a and /b point at each other, so following them never ends on its own.
  server.Redirect("/a", "/b");
  server.Redirect("/b", "/a");
  server.Start();
  auto connection = ConnectTo(server);

  StringSink sink;
  ResponseStatus status;
  ASSERT_TRUE(connection->Get("/old", sink, &status));
  EXPECT_EQ(status.code, 200);
  EXPECT_EQ(sink.text, "moved here");

  EXPECT_FALSE(connection->Get("/a", sink, &status));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTooManyRedirects);
  // /old and /new cost 2 requests and the loop is cut after the default 10 redirects, so the total
  // stays well under 20 rather than growing without bound.
  EXPECT_LT(server.requests(), 20);
}

TEST_F(HttpClientTest, FailuresHaveReadableTextsWithoutThePassword) {
  int closed_port;
  {
    TestServer gone;
    gone.Start();
    closed_port = gone.port();
  }
  ConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<uint16_t>(closed_port);
  settings.user_name = "ann";
  settings.password = "Very-Secret-99";
  auto connection = client_.Connect(settings);
  StringSink sink;
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  const Failure& failure = connection->last_failure();
  EXPECT_EQ(failure.kind, FailureKind::kConnect);
  EXPECT_EQ(failure.text, "Couldn't connect to server");
  EXPECT_EQ(failure.text, ErrorText(failure.code));
  // The password was set on the connection, and no part of the failure may show it.
  EXPECT_EQ(failure.detail.find("Very-Secret-99"), std::string::npos) << failure.detail;

  TestServer server;
  // The server breaks off after part of the body, which the library reports as a partial transfer
  // and the client classifies as kTransfer.
  server.CloseMidBody("/cut", "first half", 100);
  server.Start();
  connection = ConnectTo(server);
  EXPECT_FALSE(connection->Get("/cut", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTransfer);
  EXPECT_EQ(connection->last_failure().text, "Transferred a partial file");
}

TEST_F(HttpClientTest, IgnoresTheProxyOfTheEnvironment) {
  TestServer server;
  server.Reply("/doc", 200, "direct");
  server.Start();
  // Port 1 on loopback has nothing listening, so the Get would fail if either variable were
  // honoured; success proves the request went straight to the server.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
  auto connection = ConnectTo(server);
  StringSink sink;
  bool ok = connection->Get("/doc", sink, nullptr);
  // Unset right after the request so later tests in the process never see these variables.
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_TRUE(ok) << connection->last_failure().detail;
  EXPECT_EQ(sink.text, "direct");
}

TEST_F(HttpClientTest, InactivityEndsAStalledTransfer) {
  TestServer server;
  server.Stall("/stall");
  server.Start();
  ConnectionSettings settings;
  settings.host = "127.0.0.1";
  settings.port = static_cast<uint16_t>(server.port());
  // One second instead of the 30 s default; the stalled route never sends, so the Get fails as
  // kTimeout after about that long.
  settings.inactivity_timeout = std::chrono::seconds(1);
  auto connection = client_.Connect(settings);
  StringSink sink;
  EXPECT_FALSE(connection->Get("/stall", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTimeout);
  EXPECT_EQ(connection->last_failure().text, "Timeout was reached");
}

// Only the thread that installs the token in a TransferCancellationScope is affected; the
// bystander thread has no scope, so cancelling leaves its stalled request running.
TEST_F(HttpClientTest, AnotherThreadAbortsTheStalledTransfersOfOneThreadOnly) {
  TestServer server;
  server.Stall("/stall");
  server.Reply("/doc", 200, "fine");
  server.Start();
  auto connection = ConnectTo(server);
  auto bystander_connection = ConnectTo(server);
  auto token = std::make_shared<TransferCancellationToken>();

  // mutable lets the captured token be moved into the scope.
  auto transfer = std::async(std::launch::async, [&connection, token]() mutable {
    TransferCancellationScope scope(std::move(token));
    StringSink sink;
    bool ok = connection->Get("/stall", sink, nullptr);
    FailureKind kind = connection->last_failure().kind;
    // Still cancelled: a later transfer of this thread fails at once, without a request.
    bool later_ok = connection->Get("/doc", sink, nullptr);
    // Until Reset the token stays cancelled, which is why the previous Get failed without reaching
    // the server.
    CurrentTransferCancellation()->Reset();
    bool after_reset_ok = connection->Get("/doc", sink, nullptr);
    return std::make_tuple(ok, kind, later_ok, after_reset_ok);
  });
  auto bystander = std::async(std::launch::async, [&bystander_connection] {
    StringSink sink;
    ResponseStatus status;
    return bystander_connection->Get("/stall", sink, &status) && status.code == 200;
  });
  // Waiting until both /stall requests are held by the server ensures Cancel hits a transfer
  // already in progress.
  ASSERT_TRUE(server.WaitForStalled(2, std::chrono::seconds(10)));
  token->Cancel();
  token.reset();  // only the transferring thread holds it now
  ASSERT_EQ(transfer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [ok, kind, later_ok, after_reset_ok] = transfer.get();
  EXPECT_FALSE(ok);
  EXPECT_EQ(kind, FailureKind::kAborted);
  EXPECT_FALSE(later_ok);
  EXPECT_TRUE(after_reset_ok);
  // The cancelled /stall, the bystander's /stall and the /doc after Reset make 3; the Get while
  // still cancelled sent nothing.
  EXPECT_EQ(server.requests(), 3);

  // The other thread's transfer goes on until the server answers it.
  EXPECT_EQ(bystander.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  server.Release();
  EXPECT_TRUE(bystander.get());
}

// The token is cancelled before any request, so the Get fails as kAborted and the server counts
// zero requests, meaning the check comes before any network traffic.
TEST_F(HttpClientTest, AbortedTransferFailsAsAborted) {
  auto token = std::make_shared<TransferCancellationToken>();
  token->Cancel();
  TestServer server;
  server.Reply("/doc", 200, "fine");
  server.Start();
  auto connection = ConnectTo(server);
  TransferCancellationScope scope(token);
  StringSink sink;
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kAborted);
  EXPECT_FALSE(connection->last_failure().text.empty());
  EXPECT_EQ(server.requests(), 0);
}

// Connections trust only the test authority's certificate instead of the system's, so certificates
// it signed pass and the others are refused by class.
class HttpsClientTest : public HttpClientTest {
 protected:
  std::unique_ptr<Connection> ConnectTls(const TestServer& server) {
    ConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(server.port());
    settings.https = true;
    settings.trusted_authorities_file = certificates_.authority().certificate;
    return client_.Connect(settings);
  }

  TestCertificates certificates_;
};

// accept_unknown_authority only covers self-signed or unknown-authority certificates and
// ignore_invalid_certificate only name and date faults; neither covers the other's case, so
// self-signed with kIgnoreInvalid still fails, and an expired certificate passes with kBoth.
TEST_F(HttpsClientTest, ClassifiesServerCertificatesAndHonoursTheRetryOptions) {
  enum Options { kStrict, kAcceptUnknownAuthority, kIgnoreInvalid, kBoth };
  struct Case {
    const char* name;
    testing_support::CertificateFiles files;
    Options options;
    FailureKind expected;  // kNone: accepted
  };
  const Case cases[] = {
      {"trusted", certificates_.server(), kStrict, FailureKind::kNone},
      {"self-signed", certificates_.self_signed(), kStrict, FailureKind::kUnknownAuthority},
      {"self-signed", certificates_.self_signed(), kIgnoreInvalid, FailureKind::kUnknownAuthority},
      {"self-signed", certificates_.self_signed(), kAcceptUnknownAuthority, FailureKind::kNone},
      {"unknown authority", certificates_.unknown_authority(), kStrict,
       FailureKind::kUnknownAuthority},
      {"unknown authority", certificates_.unknown_authority(), kAcceptUnknownAuthority,
       FailureKind::kNone},
      {"expired", certificates_.expired(), kStrict, FailureKind::kCertificateDate},
      {"expired", certificates_.expired(), kAcceptUnknownAuthority, FailureKind::kCertificateDate},
      {"expired", certificates_.expired(), kIgnoreInvalid, FailureKind::kNone},
      {"wrong name", certificates_.wrong_name(), kStrict, FailureKind::kCertificateName},
      {"wrong name", certificates_.wrong_name(), kAcceptUnknownAuthority,
       FailureKind::kCertificateName},
      {"wrong name", certificates_.wrong_name(), kIgnoreInvalid, FailureKind::kNone},
      {"expired", certificates_.expired(), kBoth, FailureKind::kNone},
  };
  for (const Case& c : cases) {
    // to_string prints the enum's number, 0 to 3 in declaration order.
    SCOPED_TRACE(std::string(c.name) + " with options " + std::to_string(c.options));
    // The empty third field, unlike the client-certificate test below, makes the server ask for no
    // client certificate.
    TestServer server(TlsServerSetup{c.files.certificate, c.files.key, ""});
    server.Reply("/doc", 200, "over tls");
    server.Start();
    auto connection = ConnectTls(server);
    RequestOptions options;
    options.accept_unknown_authority = c.options == kAcceptUnknownAuthority || c.options == kBoth;
    options.ignore_invalid_certificate = c.options == kIgnoreInvalid || c.options == kBoth;
    StringSink sink;
    bool ok = connection->Get("/doc", sink, nullptr, options);
    const Failure& failure = connection->last_failure();
    EXPECT_EQ(failure.kind, c.expected) << failure.text << ": " << failure.detail;
    EXPECT_EQ(ok, c.expected == FailureKind::kNone);
    if (ok) {
      EXPECT_EQ(sink.text, "over tls");
    }
  }
}

// An HTTPS request may be redirected to HTTPS and a plain origin may redirect into HTTPS, but once
// a chain has reached HTTPS any hop to plain HTTP is refused before it is followed.
TEST_F(HttpsClientTest, RedirectsMayReachHttpsButNeverLeaveIt) {
  testing_support::RedirectServers servers(
      TlsServerSetup{certificates_.server().certificate, certificates_.server().key, ""});
  const std::string& plain_doc = servers.plain_doc();
  struct Case {
    const TestServer* server;
    const char* target;
    const char* body;     // null: refused
    std::string shown;    // the refused location as the failure shows it
  } cases[] = {
      {&servers.tls, "/to-tls", "over tls", ""},
      {&servers.http_origin, "/to-tls", "over tls", ""},
      {&servers.tls, "/to-plain", nullptr,
       "http://ann:<password>@" + plain_doc + "?_password=<password>"},
      {&servers.tls, "/to-plain-shouting", nullptr, "http://" + plain_doc},
      {&servers.http_origin, "/through-tls-to-plain", nullptr, "http://" + plain_doc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server->origin() + c.target);
    ConnectionSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<uint16_t>(c.server->port());
    // Every server except the plain HTTP origin is reached over HTTPS.
    settings.https = c.server != &servers.http_origin;
    settings.trusted_authorities_file = certificates_.authority().certificate;
    auto connection = client_.Connect(settings);
    StringSink sink;
    ResponseStatus status;
    bool ok = connection->Get(c.target, sink, &status);
    const Failure& failure = connection->last_failure();
    if (c.body != nullptr) {
      ASSERT_TRUE(ok) << failure.text << ": " << failure.detail;
      EXPECT_EQ(status.code, 200);
      EXPECT_EQ(sink.text, c.body);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(failure.kind, FailureKind::kInsecureRedirect);
    EXPECT_EQ(failure.text, "Redirect from HTTPS to HTTP refused");
    EXPECT_EQ(failure.detail, "the server redirected to " + c.shown);
  }
  // Nothing ever went out unencrypted.
  EXPECT_EQ(servers.plain.requests(), 0);
  EXPECT_EQ(servers.plain.connections(), 0);
}

// Leniency belongs to one request: two lenient GETs share one TLS connection, yet a following
// strict GET on it must still refuse the self-signed certificate.
TEST_F(HttpsClientTest, AcceptedCertificateDoesNotCarryOverToAStricterRequest) {
  TestServer server(
      TlsServerSetup{certificates_.self_signed().certificate, certificates_.self_signed().key, ""});
  server.Reply("/doc", 200, "over tls");
  server.Start();
  auto connection = ConnectTls(server);
  RequestOptions lenient;
  lenient.accept_unknown_authority = true;
  StringSink sink;
  ASSERT_TRUE(connection->Get("/doc", sink, nullptr, lenient));
  ASSERT_TRUE(connection->Get("/doc", sink, nullptr, lenient));
  EXPECT_EQ(server.connections(), 1);
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kUnknownAuthority);
}

TEST_F(HttpsClientTest, OffersAClientCertificateWhenAsked) {
  // The third field names the authority whose client certificates the server accepts, so the
  // server demands one on every request.
  TestServer server(TlsServerSetup{certificates_.server().certificate, certificates_.server().key,
                                   certificates_.authority().certificate});
  server.Reply("/doc", 200, "client known");
  server.Start();
  auto connection = ConnectTls(server);
  StringSink sink;

  EXPECT_FALSE(connection->Get("/doc", sink, nullptr));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kClientCertificateNeeded)
      << connection->last_failure().detail;

  RequestOptions options;
  options.client_certificate = {certificates_.untrusted_client().certificate,
                                certificates_.untrusted_client().key};
  // A certificate from another authority is refused by the server during the handshake, which
  // surfaces only as kTransfer, not as a certificate class.
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr, options));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kTransfer);

  // Files that do not exist cannot be loaded, which is classified as kClientCertificateUnusable
  // before any acceptance by the server.
  options.client_certificate = {certificates_.folder() + "/none.crt",
                                certificates_.folder() + "/none.key"};
  EXPECT_FALSE(connection->Get("/doc", sink, nullptr, options));
  EXPECT_EQ(connection->last_failure().kind, FailureKind::kClientCertificateUnusable);

  // After three failures on the same connection, a certificate signed by the trusted authority
  // finally succeeds.
  options.client_certificate = {certificates_.client().certificate, certificates_.client().key};
  ASSERT_TRUE(connection->Get("/doc", sink, nullptr, options)) << connection->last_failure().detail;
  EXPECT_EQ(sink.text, "client known");
}

}  // namespace
}  // namespace platform::inet
