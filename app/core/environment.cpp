#include "core/environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/text.hpp"

namespace quorva::env {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> get_nonblank(const char* name) {
  auto value = get(name);
  if (!value) return std::nullopt;
  std::string trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool is_one(const char* name) {
  auto value = get(name);
  return value && *value == "1";
}

std::string home_folder() {
  if (auto home = get_nonblank("HOME")) return *home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return ".";
}

std::string expand_home(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  if (path.size() == 1 || path[1] == '/') return home_folder() + std::string(path.substr(1));
  return std::string(path);  // ~otheruser is left alone
}

}  // namespace quorva::env
