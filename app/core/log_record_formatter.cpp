#include "core/log_record_formatter.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

namespace quorva {
namespace {

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::info: return "INFO";
    case spdlog::level::warn: return "WARNING";
    case spdlog::level::err: return "ERROR";
    case spdlog::level::critical: return "CRITICAL";
    default: return "NOTSET";
  }
}

}  // namespace

void LogRecordFormatter::format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& destination) {
  using namespace std::chrono;
  auto since_epoch = message.time.time_since_epoch();
  std::time_t seconds = static_cast<std::time_t>(duration_cast<std::chrono::seconds>(since_epoch).count());
  long milliseconds = static_cast<long>(duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);

  char stamp[64];
  int length = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03ld %-7.*s ", local.tm_year + 1900,
                             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, milliseconds,
                             static_cast<int>(level_name(message.level).size()), level_name(message.level).data());
  destination.append(stamp, stamp + length);
  destination.append(message.logger_name.data(), message.logger_name.data() + message.logger_name.size());
  destination.push_back(':');
  destination.push_back(' ');
  destination.append(message.payload.data(), message.payload.data() + message.payload.size());
  destination.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogRecordFormatter::clone() const { return std::make_unique<LogRecordFormatter>(); }

}  // namespace quorva
