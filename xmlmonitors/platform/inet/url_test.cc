#include "platform/inet/url.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::inet {
namespace {

struct CrackCase {
  std::string url;
  std::string scheme_name;
  UrlScheme scheme;
  std::string user_name, password, host;
  uint16_t port;
  std::string path;
};

TEST(CrackUrl, SplitsComponents) {
  const CrackCase cases[] = {
      {"http://server", "http", UrlScheme::kHttp, "", "", "server", 80, ""},
      {"https://server", "https", UrlScheme::kHttps, "", "", "server", 443, ""},
      {"HTTPS://Ann:S3cret@Server:8443/a/b?x=1&y=2", "HTTPS", UrlScheme::kHttps, "Ann", "S3cret",
       "Server", 8443, "/a/b?x=1&y=2"},
      {"http://ann@server/p", "http", UrlScheme::kHttp, "ann", "", "server", 80, "/p"},
      {"http://a:b@c@server/", "http", UrlScheme::kHttp, "a", "b@c", "server", 80, "/"},
      {"http://server:8080?q=1#f", "http", UrlScheme::kHttp, "", "", "server", 8080, "?q=1#f"},
      {"http://server:/x", "http", UrlScheme::kHttp, "", "", "server", 80, "/x"},
      {"http://[::1]:9000/x", "http", UrlScheme::kHttp, "", "", "::1", 9000, "/x"},
      {"ftp://server/f", "ftp", UrlScheme::kFtp, "", "", "server", 21, "/f"},
      {"file:///C:/dat/list.xml", "file", UrlScheme::kFile, "", "", "", 0, "/C:/dat/list.xml"},
      {"http://", "http", UrlScheme::kHttp, "", "", "", 80, ""},
      // Unknown schemes crack with -1, so that the caller tries again with "http://" in front.
      {"foo://server:77/p", "foo", UrlScheme::kUnknown, "", "", "server", 77, "/p"},
      {"server:8080", "server", UrlScheme::kUnknown, "", "", "", 0, "8080"},
  };
  for (const CrackCase& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<CrackedUrl> cracked = CrackUrl(c.url);
    ASSERT_TRUE(cracked.has_value());
    EXPECT_EQ(cracked->scheme_name, c.scheme_name);
    EXPECT_EQ(cracked->scheme, c.scheme);
    EXPECT_EQ(cracked->user_name, c.user_name);
    EXPECT_EQ(cracked->password, c.password);
    EXPECT_EQ(cracked->host, c.host);
    EXPECT_EQ(cracked->port, c.port);
    EXPECT_EQ(cracked->path, c.path);
  }
}

TEST(CrackUrl, RefusesTextsWithoutSchemeOrWithBadPort) {
  for (const char* url : {"server", "", "10.0.0.1:8080", "/dir:x", "http://server:65536/",
                          "http://server:80x/", "http://[::1/"}) {
    EXPECT_FALSE(CrackUrl(url).has_value()) << url;
  }
}

TEST(CrackUrl, ComponentsMustFitTheCallersBuffers) {
  EXPECT_TRUE(CrackUrl("http://" + std::string(255, 'h') + "/", 256).has_value());
  EXPECT_FALSE(CrackUrl("http://" + std::string(256, 'h') + "/", 256).has_value());
  EXPECT_TRUE(CrackUrl("http://" + std::string(256, 'h') + "/").has_value());
}

TEST(SchemeFromName, KnowsNumbersAndDefaultPorts) {
  EXPECT_EQ(static_cast<int>(SchemeFromName("HtTp")), 3);
  EXPECT_EQ(static_cast<int>(SchemeFromName("https")), 4);
  EXPECT_EQ(static_cast<int>(SchemeFromName("gopherx")), -1);
  EXPECT_EQ(DefaultPort(UrlScheme::kHttps), 443);
  EXPECT_EQ(DefaultPort(UrlScheme::kUnknown), 0);
}

TEST(UrlForMessage, MasksPasswordsOfUserAndQuery) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://ann:S3cret@server:8080/doc", "http://ann:<password>@server:8080/doc"},
      {"http://a:b@c@server/", "http://a:<password>@server/"},
      {"http://ann@server/doc", "http://ann@server/doc"},
      {"http://server/doc?user=ann&_password=S3cret&Pwd=x&passwd&v=1",
       "http://server/doc?user=ann&_password=<password>&Pwd=<password>&passwd&v=1"},
      {"https://ann:S3cret@[::1]?PASSWORD=S3cret#f", "https://ann:<password>@[::1]?PASSWORD=<password>"},
      {"http://server:80/a:b@c", "http://server:80/a:b@c"},
      {"/list?pwd=S3cret", "/list?pwd=<password>"},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlForMessage(c.url), c.shown) << c.url;
  EXPECT_EQ(TargetForMessage("/data?account=a&_password=p%26w"),
            "/data?account=a&_password=<password>");
}

}  // namespace
}  // namespace platform::inet
