// Writing the failure log: configuration, plain records, request lines and
// failure blocks. Reading it back lives in log_reading.cpp.

#include "services/frame/logs/logs.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "core/identity.hpp"
#include "core/log_record_formatter.hpp"
#include "core/rotating_log_sink.hpp"
#include "core/text.hpp"
#include "services/frame/logs/scrub.hpp"
#include "services/frame/logs/state.hpp"

namespace quorva::logs {
namespace {

constexpr std::uintmax_t rotate_at_bytes = 2'000'000;
constexpr int kept_older_files = 3;
constexpr std::string_view own_writer = "quorva";

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink() {
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_formatter(std::make_unique<LogRecordFormatter>());
  return sink;
}

// One sink for the whole process; its own mutex keeps each record whole.
struct LogState {
  std::mutex mutex;
  std::optional<LogSettings> settings;
  std::shared_ptr<spdlog::sinks::sink> sink = make_stderr_sink();
};

LogState& state() {
  static LogState instance;
  return instance;
}

std::shared_ptr<spdlog::sinks::sink> current_sink() {
  std::lock_guard lock(state().mutex);
  return state().sink;
}

// Whether the last block this thread wrote reached the log.
thread_local bool last_block_written = true;

// `message` must already be scrubbed. False when the record could not be written.
bool write_record(spdlog::level::level_enum level, std::string_view writer, std::string_view message) {
  try {
    spdlog::details::log_msg record(spdlog::source_loc{}, spdlog::string_view_t(writer.data(), writer.size()), level,
                                    spdlog::string_view_t(message.data(), message.size()));
    current_sink()->log(record);
    return true;
  } catch (...) {
    // Logging never stops the program.
    return false;
  }
}

void write_plain(spdlog::level::level_enum level, std::string_view writer, std::string_view message) {
  write_record(level, escape_control_characters(scrub(writer)), escape_control_characters(scrub(message)));
}

std::tm local_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string format_local(const std::tm& time, const char* pattern) {
  char buffer[64];
  std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &time);
  return std::string(buffer, length);
}

std::uint32_t secure_random_word() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    return device();
  }
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::string reference_at(const std::tm& time) {
  char random_part[9];
  std::snprintf(random_part, sizeof random_part, "%08X", secure_random_word());
  return "ERR-" + format_local(time, "%Y%m%d-%H%M%S") + "-" + random_part;
}

std::string request_json(const RequestDetails& request, bool desktop) {
  nlohmann::ordered_json details;
  details["method"] = request.method;
  details["path"] = request.path;
  details["query"] = request.query;
  details["user"] = request.user.empty() ? "unknown" : request.user;
  details["desktop"] = desktop;
  details["form_fields"] = nlohmann::ordered_json::object();
  return details.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string rstrip(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\f' || text.back() == '\v')) {
    text.pop_back();
  }
  return text;
}

// Writes the block and returns `ref`. The header's parts are put on one line
// here; the detail may span lines.
std::string write_block(std::string_view level, std::string_view kind, std::string_view summary,
                        const std::string& detail) {
  const std::tm now = local_now();
  std::string ref = reference_at(now);
  std::string level_name = text::to_upper(escape_control_characters(level));
  const std::string rule(72, '-');
  std::string header = "[" + format_local(now, "%Y-%m-%d %H:%M:%S") + "] " + level_name + " " + ref + "  " +
                       escape_control_characters(kind) + "  " + escape_control_characters(summary);
  std::string block = "\n" + rule + "\n" + header + "\n" + rstrip(detail) + "\n" + rule;
  last_block_written =
      write_record(level_name == "ERROR" ? spdlog::level::err : spdlog::level::warn, own_writer, scrub(block));
  return ref;
}

bool is_desktop() {
  auto settings = detail::configured_settings();
  return settings && settings->desktop;
}

// A report field as text: strings as they are, other JSON values as JSON;
// missing, null and empty fields give `fallback`.
std::string report_field(const nlohmann::json& report, const char* name, std::string_view fallback) {
  if (!report.is_object()) return std::string(fallback);
  auto found = report.find(name);
  if (found == report.end() || found->is_null()) return std::string(fallback);
  std::string value = found->is_string() ? found->get<std::string>()
                                         : found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return value.empty() ? std::string(fallback) : value;
}

// Browser text: scrubbed while its line breaks still separate words (so a
// fingerprint after a break is still a whole word), then put on one line.
std::string one_line_browser_text(const std::string& value, std::size_t limit) {
  return escape_control_characters(scrub(text::cut_utf8(value, limit)));
}

}  // namespace

namespace detail {

std::optional<LogSettings> configured_settings() {
  std::lock_guard lock(state().mutex);
  return state().settings;
}

}  // namespace detail

void configure(const LogSettings& settings) {
  {
    std::lock_guard lock(state().mutex);
    if (state().settings) return;
    std::error_code ignored;
    if (settings.log_file.has_parent_path()) {
      std::filesystem::create_directories(settings.log_file.parent_path(), ignored);
    }
    try {
      state().sink = std::make_shared<RotatingLogSink>(settings.log_file, rotate_at_bytes, kept_older_files);
    } catch (const std::exception&) {
      state().sink = make_stderr_sink();
    }
    state().sink->set_level(spdlog::level::info);
    state().settings = settings;
  }
  info(own_writer, std::string(identity::product_name) + " " + std::string(identity::version) + " started on " +
                       detail::platform_description() + " (" + detail::runtime_version() + ")");
}

void reset_for_tests() {
  std::lock_guard lock(state().mutex);
  state().settings.reset();
  state().sink = make_stderr_sink();
}

std::string reference() { return reference_at(local_now()); }

bool last_capture_written() { return last_block_written; }

std::string capture(const std::exception& error, const RequestDetails* request, std::string_view kind,
                    std::string_view note) {
  try {
    std::string summary = detail::type_name(error) + ": " + error.what();
    std::string detail_text;
    if (!note.empty()) detail_text += escape_control_characters(note) + "\n";
    if (request != nullptr) detail_text += "request: " + request_json(*request, is_desktop()) + "\n";
    detail_text += "environment: " +
                   detail::environment(detail::configured_settings())
                       .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                   "\n\n" + detail::trace_of(error);
    return write_block("ERROR", kind, summary, detail_text);
  } catch (...) {
    last_block_written = false;
    return reference();
  }
}

std::string capture_message(std::string_view message, std::string_view kind, std::string_view level,
                            const RequestDetails* request) {
  try {
    std::string detail_text = request != nullptr ? "request: " + request_json(*request, is_desktop()) : "";
    return write_block(level, kind, message, detail_text);
  } catch (...) {
    last_block_written = false;
    return reference();
  }
}

std::string capture_browser(const nlohmann::json& report) {
  try {
    std::string summary = one_line_browser_text(report_field(report, "message", "unknown error"), 400);
    std::string detail_text = "browser: " + one_line_browser_text(report_field(report, "userAgent", ""), 200) +
                              "\npage: " + one_line_browser_text(report_field(report, "url", ""), 300) +
                              "\nkind: " + one_line_browser_text(report_field(report, "kind", "javascript"), 60);
    std::string stack = report_field(report, "stack", "");
    if (!stack.empty()) detail_text += "\n\n" + one_line_browser_text(stack, 4000);
    return write_block("ERROR", "browser", summary, detail_text);
  } catch (...) {
    last_block_written = false;
    return reference();
  }
}

void info(std::string_view writer, std::string_view message) { write_plain(spdlog::level::info, writer, message); }

void warning(std::string_view writer, std::string_view message) { write_plain(spdlog::level::warn, writer, message); }

void error(std::string_view writer, std::string_view message) { write_plain(spdlog::level::err, writer, message); }

void request_line(std::string_view client, std::string_view method, std::string_view path, std::string_view query,
                  int status, double milliseconds) {
  char timing[64];
  std::snprintf(timing, sizeof timing, " %d %.1f ms from ", status, milliseconds);
  std::string line = std::string(method) + " " + std::string(path);
  if (!query.empty()) line += "?" + scrub_query_values(query);
  line += timing;
  line += client;
  write_plain(spdlog::level::info, "http", line);
}

}  // namespace quorva::logs
