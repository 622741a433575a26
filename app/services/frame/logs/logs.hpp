#pragma once
// The failure log: one file, quorva.log in the data folder, rotated at
// 2,000,000 bytes with quorva.log.1 to .3 kept. Failures are written as blocks
// with a reference the user can quote; everything written is scrubbed of
// credentials first, because the log is meant to be handed to somebody else.
// Every function here is safe to call from any thread and never throws for a
// log that cannot be written or read.

#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorva::logs {

// Facts the log needs about this process.
struct LogSettings {
  std::filesystem::path log_file;  // <data dir>/quorva.log
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> database_file;  // nullopt: "not a file"
  bool frozen = false;                                 // packaged program rather than a development run
  bool desktop = false;                                // QUORVA_DESKTOP == "1"
};

// What the log records about the request a failure happened in. An empty user
// is written as "unknown".
struct RequestDetails {
  std::string method, path, query, user;
};

// Once per process (later calls do nothing): creates the log folder, opens the
// rotating log file (standard error when it cannot be opened) and writes an
// INFO record "Quorva <version> started on <platform> (<runtime>)". Before this
// is called, records go to standard error.
void configure(const LogSettings& settings);

// Forgets the configured log so a test can configure another file; records go
// to standard error until configure() is called again.
void reset_for_tests();

// A new reference: ERR-YYYYMMDD-HHMMSS-XXXXXXXX (local time, 8 upper-case hex
// digits from a secure random source).
std::string reference();

// The text with credentials removed (see log_scrub.hpp); empty stays empty.
std::string scrub(std::string_view text);

// Writes an ERROR block for an unexpected failure and returns its reference.
// Summary "<type name>: <message>"; detail: the note (when given), "request: "
// + the request as JSON (when given), "environment: " + the environment as
// JSON, an empty line, then the exception's type and message (and any nested
// ones) and a backtrace of the capture site.
std::string capture(const std::exception& error, const RequestDetails* request = nullptr,
                    std::string_view kind = "server", std::string_view note = "");

// Whether the block most recently written by this thread (capture,
// capture_message, capture_browser) reached the log; false when the log could
// not take it (a full disk, say), so its reference leads nowhere.
bool last_capture_written();

// Writes a block with `message` as summary and, when there is a request,
// "request: " + the request as JSON as detail; returns its reference. Level
// "ERROR" writes an ERROR record, any other level a WARNING record.
std::string capture_message(std::string_view message, std::string_view kind = "server",
                            std::string_view level = "WARNING", const RequestDetails* request = nullptr);

// Writes an ERROR block of kind "browser" for a report from the page scripts
// (`message`, `userAgent`, `url`, `kind`, `stack`) and returns its reference.
// Every field is cut to length and written on one line (line breaks escaped),
// so a report can never add lines that read as records or block headers.
std::string capture_browser(const nlohmann::json& report);

// The last `limit` lines of the log file, newest last, with undecodable bytes
// replaced; empty when there is no readable file.
std::vector<std::string> tail(std::size_t limit = 120);

// One logged block, as read back from its header line.
struct Entry {
  std::string when, level, ref, kind, summary;
};

// The headers of the blocks among the last 800 lines, newest first, at most
// `limit`. Only ERROR and WARNING blocks count; a header is a whole line.
std::vector<Entry> entries(std::size_t limit = 40);

// Empties the log file (errors ignored; a missing file stays missing).
void clear();

// The diagnostics text (environment, recent problems, the last 200 lines and
// a request for help), scrubbed, to paste into an assistant.
std::string diagnostics(std::size_t limit = 8);

// "no log yet", "{n} bytes", "{x.y} KB" or "{x.y} MB".
std::string size_label();

// "never", or the file's modification time in local time: "18 Sep 2026 15:30".
std::string last_written();

// Plain records for the rest of the program under a writer name ("quorva",
// "http" ...); the message is scrubbed and written on one line.
void info(std::string_view writer, std::string_view message);
void warning(std::string_view writer, std::string_view message);
void error(std::string_view writer, std::string_view message);

// One INFO record per HTTP request under writer "http":
// "GET /path?query 200 3.4 ms from 127.0.0.1". Key-like query values (key=,
// token=, password= ...) are removed before the line is scrubbed.
void request_line(std::string_view client, std::string_view method, std::string_view path, std::string_view query,
                  int status, double milliseconds);

}  // namespace quorva::logs
