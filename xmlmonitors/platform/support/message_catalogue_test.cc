/*
 * Tests of MessageCatalogue against a temporary ".e2" file written in SetUp: numbered arguments
 * filled from typed values, printf directives and escapes in the file text, an optional group that
 * appears only when its arguments are given, and the fallback text for an unknown number.
 */
#include "platform/support/message_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/environment.h"

namespace platform {
namespace {

class CatalogueTest : public testing::Test {
 protected:
  void SetUp() override {
    // A static counter plus the process id keeps file names apart between tests and between
    // processes run at the same time.
    static int counter = 0;
    base_ = (std::filesystem::temp_directory_path() /
             ("feedprobe-msgs-" + std::to_string(CurrentProcessId()) + "-" +
              std::to_string(counter++)))
                .string();
    std::ofstream(base_ + ".e2") << "# comment\n"
                                    "-1 Host %1 port %2 says %3\n"
                                    "-2 %s %d %n 100%% done\\nnext\n"
                                    "-3 Cannot reach %1.%[ (%2)%]\n"
                                    "-4 Only %9 here\n";
    // AddFile is given the base name; the file was written under that name with ".e2" added.
    ASSERT_EQ(catalogue_.AddFile(base_), 0);
  }
  void TearDown() override {
    std::filesystem::remove(base_ + ".e2");
  }
  std::string base_;
  MessageCatalogue catalogue_;
};

TEST_F(CatalogueTest, FormatsTypedArguments) {
  // A null argument fills %3 with nothing, and %9 with only one argument given is empty too.
  EXPECT_EQ(catalogue_.Format(-1, {"srv", 8080, nullptr}), "Host srv port 8080 says ");
  // printf directives in the file are plain text: they never read an argument.
  EXPECT_EQ(catalogue_.Format(-2, {"x", 1}), "%s %d %n 100% done\nnext");
  EXPECT_EQ(catalogue_.Format(-4, {"a"}), "Only  here");
}

TEST_F(CatalogueTest, OptionalGroupNeedsItsArguments) {
  EXPECT_EQ(catalogue_.Format(-3, {"srv:80", "connect"}), "Cannot reach srv:80. (connect)");
  // With only %1 given, the group that holds %2 is dropped whole, its literal " (" and ")"
  // included.
  EXPECT_EQ(catalogue_.Format(-3, {"srv:80"}), "Cannot reach srv:80.");
}

TEST_F(CatalogueTest, UnknownNumberStillCarriesNumberAndArguments) {
  EXPECT_EQ(catalogue_.Format(-99, {"srv", 42}), "Message -99: srv; 42");
  // Once the file is removed, -1 is unknown as well, and with no arguments the fallback has no
  // colon part.
  catalogue_.RemoveFile(base_);
  EXPECT_EQ(catalogue_.Format(-1, {}), "Message -1");
}

TEST(Catalogue, MissingFileFailsToRegister) {
  MessageCatalogue catalogue;
  EXPECT_NE(catalogue.AddFile("/nonexistent/feedprobe/msgs"), 0);
}

}  // namespace
}  // namespace platform
