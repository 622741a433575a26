#pragma once
// A size-rotated log file whose older files are named file.1, file.2 ... (the
// books' support tools expect quorva.log.1, which spdlog's own rotating sink
// does not write). Records are written whole under the sink's mutex and
// flushed at once, so readers of the file see every record.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace quorva {

class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens `file` for appending (creating it). Throws std::system_error when it
  // cannot be opened. Before a record would take the file over `max_bytes`,
  // file.N-1 becomes file.N ... file becomes file.1 (file.`kept_files` dropped)
  // and a fresh file is started; an empty file is never rotated. A record the
  // file cannot take (a full disk) goes to standard error, and logging it
  // throws std::system_error so the caller knows the file missed it.
  RotatingLogSink(std::filesystem::path file, std::uintmax_t max_bytes, int kept_files);
  ~RotatingLogSink() override;

  RotatingLogSink(const RotatingLogSink&) = delete;
  RotatingLogSink& operator=(const RotatingLogSink&) = delete;

  // The name of the n-th older file: quorva.log → quorva.log.n.
  static std::filesystem::path older_file(const std::filesystem::path& file, int n);

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override;
  void flush_() override;

 private:
  std::uintmax_t current_size() const;
  void rotate();
  void write(const char* data, std::size_t size);

  std::filesystem::path file_;
  std::uintmax_t max_bytes_;
  int kept_files_;
  std::FILE* stream_ = nullptr;
};

}  // namespace quorva
