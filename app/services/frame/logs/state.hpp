#pragma once
// Shared between the log's source files; not for the rest of the program.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "services/frame/logs/logs.hpp"

namespace quorva::logs::detail {

// The settings given to configure(), or nothing before it.
std::optional<LogSettings> configured_settings();

// The environment the log describes, keys in a fixed order: app, runtime,
// platform, machine, frozen, data_dir, database, database_size, log_file.
nlohmann::ordered_json environment(const std::optional<LogSettings>& settings);

// "g++ 12.2.0, libstdc++ 20220819".
std::string runtime_version();

// The operating system: "Linux 6.1.0-18-amd64, glibc 2.36".
std::string platform_description();

// The exception's dynamic type, demangled: "std::runtime_error".
std::string type_name(const std::exception& error);

// The exception's type and message, those of any nested exceptions, and a
// backtrace of the caller, one item a line. Messages are written on one line.
std::string trace_of(const std::exception& error);

}  // namespace quorva::logs::detail
