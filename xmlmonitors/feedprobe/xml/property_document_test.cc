/*
 * Checks PropertyDocument lookups against a sample document, including duplicate, nested and
 * quote-bearing names, names shaped like query injections, malformed text and reloads.
 */
#include "feedprobe/xml/property_document.h"

#include <gtest/gtest.h>

namespace feedprobe {
namespace {

// Here "account" sits inside a group, which the descendant search still finds. "port" appears
// twice so that the first occurrence must win, and "novalue" has no value child.
constexpr char kProperties[] = R"(<MonitorProperties>
  <prop name="port"><value>8443</value></prop>
  <prop name="useHttps"><value>1</value></prop>
  <group><prop name="account"><value>ops</value></prop></group>
  <prop name="O'Brien"><value>apostrophe</value></prop>
  <prop name='say "x"'><value>double</value></prop>
  <prop name="novalue"/>
  <prop name="port"><value>second</value></prop>
</MonitorProperties>)";

TEST(PropertyDocument, ReadsPropertiesByName) {
  PropertyDocument properties;
  ASSERT_TRUE(properties.Load(kProperties)) << properties.ErrorText();
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"port", "8443"},  // the first of two
      {"account", "ops"},
      {"O'Brien", "apostrophe"},
      {"say \"x\"", "double"},
      {"novalue", ""},
      {"missing", ""},
      // Both quotation marks cannot be quoted in the query: no property, and no injection.
      {"x' or '1'='1\"", ""},
      {"' or @name='port", ""},
  };
  for (const Case& c : cases) {
    // Pre-filled so the test proves that GetProperty clears the output even when nothing is found.
    std::string value = "stale";
    EXPECT_TRUE(properties.GetProperty(c.name, value)) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  std::string port, use_https, account;
  EXPECT_TRUE(properties.GetConnectionProperties(port, use_https));
  EXPECT_EQ(port, "8443");
  EXPECT_EQ(use_https, "1");
  EXPECT_TRUE(properties.GetAccountProperty(account));
  EXPECT_EQ(account, "ops");
}

TEST(PropertyDocument, TextThatIsNotXml) {
  // The empty text, plain words and an unclosed element all count as not well-formed.
  for (const char* text : {"", "not xml at all", "<MonitorProperties><prop>"}) {
    PropertyDocument properties;
    EXPECT_FALSE(properties.Load(text)) << text;
    EXPECT_EQ(properties.ErrorText(), "Error Loading XML.") << text;
    std::string port = "stale", use_https = "stale";
    EXPECT_FALSE(properties.GetConnectionProperties(port, use_https)) << text;
    EXPECT_EQ(port, "");
    EXPECT_EQ(use_https, "");
  }
  // A good load after a bad one reads normally; a bad one after a good one reads nothing.
  PropertyDocument properties;
  // Load clears the loaded flag first, so only the latest load decides whether reads succeed.
  EXPECT_FALSE(properties.Load("<broken"));
  ASSERT_TRUE(properties.Load("<p><prop name=\"account\"><value>a</value></prop></p>"));
  std::string account;
  EXPECT_TRUE(properties.GetAccountProperty(account));
  EXPECT_EQ(account, "a");
  EXPECT_FALSE(properties.Load("<broken"));
  EXPECT_FALSE(properties.GetAccountProperty(account));
  EXPECT_EQ(account, "");
}

TEST(PropertyDocument, WellFormedWithoutProperties) {
  PropertyDocument properties;
  // A well-formed document with no props still reads successfully, and every value comes back
  // empty.
  ASSERT_TRUE(properties.Load("<MonitorProperties/>"));
  std::string port = "stale", use_https = "stale", account = "stale";
  EXPECT_TRUE(properties.GetConnectionProperties(port, use_https));
  EXPECT_TRUE(properties.GetAccountProperty(account));
  EXPECT_EQ(port + use_https + account, "");
}

}  // namespace
}  // namespace feedprobe
