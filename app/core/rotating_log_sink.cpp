#include "core/rotating_log_sink.hpp"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "core/log_record_formatter.hpp"

namespace quorva {
namespace {

// "e": close on exec, so child processes (the PDF renderer) do not inherit it.
std::FILE* open_for_append(const std::filesystem::path& file) { return std::fopen(file.c_str(), "abe"); }

}  // namespace

RotatingLogSink::RotatingLogSink(std::filesystem::path file, std::uintmax_t max_bytes, int kept_files)
    : spdlog::sinks::base_sink<std::mutex>(std::make_unique<LogRecordFormatter>()),
      file_(std::move(file)),
      max_bytes_(max_bytes),
      kept_files_(kept_files) {
  stream_ = open_for_append(file_);
  if (stream_ == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot open log file " + file_.string());
  }
}

RotatingLogSink::~RotatingLogSink() {
  if (stream_ != nullptr) std::fclose(stream_);
}

std::filesystem::path RotatingLogSink::older_file(const std::filesystem::path& file, int n) {
  std::filesystem::path older = file;
  older += "." + std::to_string(n);
  return older;
}

// The real size, not a running count: the desktop launcher appends the
// server's own output to the same file, and clearing truncates it behind us.
std::uintmax_t RotatingLogSink::current_size() const {
  struct stat status {};
  if (stream_ == nullptr || ::fstat(::fileno(stream_), &status) != 0) return 0;
  return static_cast<std::uintmax_t>(status.st_size);
}

void RotatingLogSink::rotate() {
  std::fclose(stream_);
  stream_ = nullptr;
  std::error_code ignored;
  if (kept_files_ > 0) {
    std::filesystem::remove(older_file(file_, kept_files_), ignored);
    for (int n = kept_files_ - 1; n >= 1; --n) {
      std::filesystem::rename(older_file(file_, n), older_file(file_, n + 1), ignored);
    }
    std::filesystem::rename(file_, older_file(file_, 1), ignored);
  } else {
    std::filesystem::resize_file(file_, 0, ignored);
  }
  stream_ = open_for_append(file_);
}

void RotatingLogSink::write(const char* data, std::size_t size) {
  // Losing the file mid-run must not lose the record or stop the program.
  std::FILE* target = stream_ != nullptr ? stream_ : stderr;
  const bool written = std::fwrite(data, 1, size, target) == size;
  if (std::fflush(target) == 0 && written) return;
  const int failure = errno;
  std::clearerr(target);
  if (target == stderr) return;
  // The file took the record only in part or not at all (a full disk): standard error still
  // gets it, and the caller learns that the file did not.
  std::fwrite(data, 1, size, stderr);
  std::fflush(stderr);
  throw std::system_error(failure, std::generic_category(), "cannot write the log file " + file_.string());
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& message) {
  spdlog::memory_buf_t record;
  formatter_->format(message, record);
  if (stream_ == nullptr) stream_ = open_for_append(file_);
  std::uintmax_t size = current_size();
  if (size > 0 && size + record.size() > max_bytes_) rotate();
  write(record.data(), record.size());
}

void RotatingLogSink::flush_() {
  if (stream_ != nullptr) std::fflush(stream_);
}

}  // namespace quorva
