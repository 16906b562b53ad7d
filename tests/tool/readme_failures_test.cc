// Every sentence of the README that promises a failure with a text ("... fails with a text",
// "... stops start-up ...") and a case that makes it happen through feedprobe-host, so that
// the sentence and the behaviour cannot part. The sentence is looked up in the README first.
// Failures below the tool are held by their own tests: the HTTPS-to-HTTP redirect
// (http_client_test.cc), the document size limit (xml_doc_loader_test.cc); the empty list of
// `test` and `list` by honest_results_test.cc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tool/acme_type.h"
#include "tool/host_tool.h"
#include "tool/readme.h"

namespace testing_support {
namespace {

using ::testing::HasSubstr;

const std::string kOpen =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n";

TEST(Readme, EverySentenceThatPromisesAFailureHasACase) {
  struct Case {
    const char* sentence;  // as the README says it
    std::function<void(const AcmeType&)> arrange;
    std::string type;
    std::vector<std::string> failure;
  } cases[] = {
      {"without either file, start-up fails with a message that says so",
       [](const AcmeType& acme) { acme.folder().Remove("dat/monitors/acme.ini"); },
       "acme",
       {"does not start", "No monitor configuration file was found"}},
      {"a longer file name is refused at start-up",
       [](const AcmeType& acme) {
         CopyFileBytes(acme.folder().bin() + "acme.so",
                       acme.folder().bin() + std::string(64, 'm') + ".so");
       },
       std::string(64, 'm'),
       {"does not start", "longer than 63 characters"}},
      {"A stylesheet that is named but missing or broken stops start-up with a text naming the "
       "file",
       [](const AcmeType& acme) { acme.folder().Remove("dat/monitors/acme-data.xsl"); },
       "acme",
       {"does not start", "acme-data.xsl does not exist"}},
      {"(for a file that is not well-formed XML: the file, its line and the reason)",
       [](const AcmeType& acme) {
         acme.folder().Write("dat/monitors/acme-list.xsl", kOpen + "<oops>\n</xsl:stylesheet>");
       },
       "acme",
       {"does not start", "acme-list.xsl, line 3: ", "mismatch"}},
      {"a missing or broken imported file, an unclosed tag or an instruction that XSLT 1.0 "
       "refuses stops start-up too, with a text that names the file that failed, its line and "
       "the reason",
       [](const AcmeType& acme) {
         acme.folder().Write("dat/monitors/acme-list.xsl",
                             kOpen + "<xsl:import href=\"acme-common.xsl\"/>\n</xsl:stylesheet>");
         acme.folder().Write("dat/monitors/acme-common.xsl",
                             kOpen + "<xsl:template match=\"/\">\n<xsl:value-of/>\n"
                                     "</xsl:template>\n</xsl:stylesheet>");
       },
       "acme",
       {"does not start", "acme-common.xsl line 3", "select is missing"}},
  };
  std::string readme = FoldedReadme();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_THAT(readme, HasSubstr(c.sentence));
    AcmeType acme(kGoodStylesheet, kGoodStylesheet);
    c.arrange(acme);
    ProgramResult result = RunHostTool({"-m", c.type, "test", acme.host()},
                                       {{"FEEDPROBE_PROGRAM_DIR", acme.folder().bin()}});
    EXPECT_EQ(result.exit_code, 1) << result.out;
    for (const std::string& part : c.failure) EXPECT_THAT(result.err, HasSubstr(part));
  }
}

}  // namespace
}  // namespace testing_support
