// Servers for redirect tests on 127.0.0.1, each started after the ones it redirects to: a plain
// HTTP server that a refused redirect must never reach, two HTTPS servers and a plain HTTP
// origin.
#pragma once

#include <string>

#include "support/test_server.h"

namespace testing_support {

class RedirectServers {
 public:
  // The HTTPS servers present this certificate.
  explicit RedirectServers(const TlsServerSetup& tls_setup);

  // "127.0.0.1:<port>/doc" of the plain server.
  const std::string& plain_doc() const { return plain_doc_; }

  // GET /doc: 200 "in clear".
  TestServer plain;
  // /doc: 200 "over tls"; /to-plain: 302 to the plain server's /doc.
  TestServer tls_target;
  // /to-tls: 301 to tls_target's /doc; /to-plain: 302 to
  // "http://ann:S3cret@<plain doc>?_password=S3cret"; /to-plain-shouting: 307 to
  // "HTTP://<plain doc>".
  TestServer tls;
  // /to-tls: 302 to tls_target's /doc; /through-tls-to-plain: 302 to tls_target's /to-plain.
  TestServer http_origin;

 private:
  std::string plain_doc_;
};

}  // namespace testing_support
