// What the software is running on, as written into failure blocks and the
// diagnostics text.

#include <sys/utsname.h>

#include <gnu/libc-version.h>

#include <system_error>

#include "core/identity.hpp"
#include "core/text.hpp"
#include "services/frame/logs/state.hpp"

namespace quorva::logs::detail {
namespace {

std::string database_size_label(const std::optional<std::filesystem::path>& database_file) {
  if (!database_file) return "unknown";
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(*database_file, error);
  if (error) return "unknown";
  return text::group_thousands(static_cast<long long>(size)) + " bytes";
}

}  // namespace

std::string runtime_version() {
  std::string version = "g++ " __VERSION__;
#ifdef __GLIBCXX__
  version += ", libstdc++ " + std::to_string(__GLIBCXX__);
#endif
  return version;
}

std::string platform_description() {
  struct utsname name {};
  std::string description = ::uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "unknown";
  return description + ", glibc " + gnu_get_libc_version();
}

nlohmann::ordered_json environment(const std::optional<LogSettings>& settings) {
  struct utsname name {};
  std::string machine = ::uname(&name) == 0 ? name.machine : "unknown";
  nlohmann::ordered_json result;
  result["app"] = std::string(identity::product_name) + " " + std::string(identity::version);
  result["runtime"] = runtime_version();
  result["platform"] = platform_description();
  result["machine"] = machine;
  result["frozen"] = settings ? settings->frozen : false;
  result["data_dir"] = settings ? settings->data_dir.string() : "";
  result["database"] = settings && settings->database_file ? settings->database_file->string() : "not a file";
  result["database_size"] = database_size_label(settings ? settings->database_file : std::nullopt);
  result["log_file"] = settings ? settings->log_file.string() : "";
  return result;
}

}  // namespace quorva::logs::detail
