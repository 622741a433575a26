#pragma once
// A temporary folder for unit tests, removed with its contents afterwards.

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

namespace quorva::testing {

struct TempFolder {
  TempFolder() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           ("quorva-unit-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path, error);
  }
  std::filesystem::path path;
};

}  // namespace quorva::testing
