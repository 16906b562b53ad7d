/*
 * Builds a throw-away installation. The constructor creates a uniquely named temporary root with
 * bin and dat/monitors, copies the message catalogue when the stage directory is defined, and
 * points FEEDPROBE_PROGRAM_DIR at bin. The destructor unsets that variable and deletes the tree,
 * ignoring errors. Write and Remove take paths relative to the root.
 */
#include "support/program_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/os/environment.h"

namespace testing_support {

ProgramFolder::ProgramFolder() {
  root_ = NewTemporaryFolder("feedprobe-test-");
  std::filesystem::create_directories(root_ + "/bin");
  std::filesystem::create_directories(root_ + "/dat/monitors");
#ifdef FEEDPROBE_STAGE_DIR
  CopyFileBytes(std::string(FEEDPROBE_STAGE_DIR) + "/dat/vk_mon_xml_msgs.e2",
           root_ + "/dat/vk_mon_xml_msgs.e2");
#endif
  platform::SetEnvironmentValue("FEEDPROBE_PROGRAM_DIR", bin().c_str());
}

ProgramFolder::~ProgramFolder() {
  platform::SetEnvironmentValue("FEEDPROBE_PROGRAM_DIR", nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void ProgramFolder::Write(const std::string& relative_path, const std::string& content) const {
  std::filesystem::path path = std::filesystem::path(root_) / relative_path;
  std::filesystem::create_directories(path.parent_path());
  // Truncates any existing file; the temporary stream closes at the end of the statement, so the
  // content is flushed before Write returns.
  std::ofstream(path, std::ios::binary) << content;
}

void ProgramFolder::Remove(const std::string& relative_path) const {
  std::filesystem::remove(std::filesystem::path(root_) / relative_path);
}

std::string NewTemporaryFolder(const std::string& prefix) {
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Up to 100 random names are tried before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // sizeof counts the terminating zero, hence the minus one: indexes 0 to 35 over the 36 letters
    // and digits.
    for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    // create_directory is false when the folder exists already: another name then.
    if (std::filesystem::create_directory(path)) return path.generic_string();
  }
  throw std::runtime_error("cannot create a temporary folder");
}

void CopyFileBytes(const std::string& from, const std::string& to) {
  // A new file under the name: a library still mapped from the old one stays intact.
  std::string temporary = to + ".partial";
  std::filesystem::copy_file(from, temporary, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(temporary, to);
}

}  // namespace testing_support
