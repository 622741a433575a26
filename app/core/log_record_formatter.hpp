#pragma once
// The layout of one log record:
//   2026-09-18 15:30:02,123 WARNING quorva: message
// local time with milliseconds, the level left-aligned in 7 characters, the
// writer's name (spdlog's logger name), ": " and the message, then a line break.

#include <memory>

#include <spdlog/formatter.h>

namespace quorva {

class LogRecordFormatter final : public spdlog::formatter {
 public:
  // Appends the record of `message` to `destination`.
  void format(const spdlog::details::log_msg& message, spdlog::memory_buf_t& destination) override;

  std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace quorva
