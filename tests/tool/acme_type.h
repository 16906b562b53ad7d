// A small monitor type "acme" whose stylesheets a test writes, in a program folder of its own,
// with a server on 127.0.0.1 that answers /status with a status document.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/program_folder.h"
#include "support/test_server.h"

namespace testing_support {

// The server's document: one pool with its figures and its state.
extern const char kStatus[];

// A list or data stylesheet for kStatus. `pools_class` is the class of the outer component,
// `extra` goes into each pool's object, `root_attributes` onto the stylesheet element.
std::string Stylesheet(const std::string& pools_class, const std::string& used_value,
                       const std::string& extra = "", const std::string& root_attributes = "");

// The stylesheet that reads kStatus as it is, and the identity path of its counter "size".
extern const std::string kGoodStylesheet;
extern const std::string kSizeId;

// The plug-in copy acme.so, its configuration (list and data at /status) and stylesheets.
class AcmeType {
 public:
  AcmeType(const std::string& list_xsl, const std::string& data_xsl,
           const std::string& extra_keys = "", const std::string& status = kStatus);

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  const ProgramFolder& folder() const { return folder_; }

  // feedprobe-host -m acme COMMAND HOST MORE...
  ProgramResult Run(const std::string& command, const std::vector<std::string>& more = {}) const;
  ProgramResult Check(const std::vector<std::string>& more = {}) const {
    return Run("check", more);
  }

 private:
  ProgramFolder folder_;
  TestServer server_;
};

}  // namespace testing_support
