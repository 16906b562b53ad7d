/*
 * Sets up four servers so that each redirect target is already listening, with its origin known,
 * before the server pointing at it starts: plain first, then tls_target, then tls, then
 * http_origin.
 */
#include "support/redirect_servers.h"

namespace testing_support {

RedirectServers::RedirectServers(const TlsServerSetup& tls_setup)
    : tls_target(tls_setup), tls(tls_setup) {
  plain.Reply("/doc", 200, "in clear");
  plain.Start();
  // Kept without a scheme so the tls redirects below can prefix their own.
  plain_doc_ = "127.0.0.1:" + std::to_string(plain.port()) + "/doc";

  tls_target.Reply("/doc", 200, "over tls");
  tls_target.Redirect("/to-plain", plain.origin() + "/doc");
  tls_target.Start();

  tls.Redirect("/to-tls", tls_target.origin() + "/doc", 301);
  tls.Redirect("/to-plain", "http://ann:S3cret@" + plain_doc_ + "?_password=S3cret");
  tls.Redirect("/to-plain-shouting", "HTTP://" + plain_doc_, 307);
  tls.Start();

  http_origin.Redirect("/to-tls", tls_target.origin() + "/doc");
  http_origin.Redirect("/through-tls-to-plain", tls_target.origin() + "/to-plain");
  http_origin.Start();
}

}  // namespace testing_support
