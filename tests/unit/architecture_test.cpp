// The map in ARCHITECTURE.md names every folder of the server, so a newcomer finds each module there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Architecture, EveryFolderUnderAppIsOnTheMap) {
  const std::filesystem::path root = QUORVA_SOURCE_ROOT;
  const std::string map = read_all(root / "ARCHITECTURE.md");
  ASSERT_FALSE(map.empty()) << "ARCHITECTURE.md is missing";
  std::vector<std::string> missing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "app")) {
    if (!entry.is_directory()) continue;
    const std::string folder = std::filesystem::relative(entry.path(), root / "app").generic_string() + "/";
    if (map.find("`" + folder) == std::string::npos) missing.push_back(folder);
  }
  EXPECT_TRUE(missing.empty()) << "not in ARCHITECTURE.md: " << ::testing::PrintToString(missing);
}

// Each module folder of the services has its public header, named after the folder, and that
// header starts with the module's contract.
TEST(Architecture, EveryServiceModuleHasAPublicHeaderWithItsContract) {
  const std::filesystem::path services = std::filesystem::path(QUORVA_SOURCE_ROOT) / "app" / "services";
  const std::vector<std::string> groups = {"frame", "access", "books", "sales", "tax", "audit", "ai", "practice"};
  std::vector<std::string> faults;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(services)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const bool group =
        entry.path().parent_path() == services && std::find(groups.begin(), groups.end(), name) != groups.end();
    if (group) continue;
    const std::filesystem::path header = entry.path() / (name + ".hpp");
    const std::string text = read_all(header);
    const std::string shown = std::filesystem::relative(header, services).generic_string();
    if (text.empty()) {
      faults.push_back(shown + " is missing");
    } else if (text.find("#pragma once\n//") != 0) {
      faults.push_back(shown + " does not open with its contract comment");
    }
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

}  // namespace
