#pragma once
// Reading QUORVA_ environment variables.

#include <optional>
#include <string>
#include <string_view>

namespace quorva::env {

// The variable's value, or nothing when it is unset.
std::optional<std::string> get(const char* name);

// The variable's value trimmed of white space, or nothing when it is unset or blank.
std::optional<std::string> get_nonblank(const char* name);

// True when the variable holds exactly "1".
bool is_one(const char* name);

// The user's home folder (HOME, else the password database, else ".").
std::string home_folder();

// A leading "~" becomes the home folder.
std::string expand_home(std::string_view path);

}  // namespace quorva::env
