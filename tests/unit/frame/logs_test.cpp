#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "services/frame/logs/logs.hpp"

namespace {

namespace fs = std::filesystem;
namespace logs = quorva::logs;

const std::regex record_start(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} (INFO   |WARNING|ERROR  ) [^ ]+: )");
const std::regex reference_shape(R"(^ERR-\d{8}-\d{6}-[0-9A-F]{8}$)");
const std::string rule(72, '-');

std::string read_text(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(read_text(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

void write_file(const fs::path& file, const std::string& content) {
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream << content;
}

fs::path fresh_folder() {
  static std::atomic<int> counter{0};
  fs::path folder =
      fs::temp_directory_path() / ("quorva-logs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A configured log in a fresh folder; the process log is reset afterwards.
class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fresh_folder();
    settings.log_file = folder / "quorva.log";
    settings.data_dir = folder;
    logs::reset_for_tests();
    logs::configure(settings);
  }
  void TearDown() override {
    logs::reset_for_tests();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  std::vector<std::string> lines() const { return read_lines(settings.log_file); }

  fs::path folder;
  logs::LogSettings settings;
};

TEST_F(LogFile, RecordsHaveTheLayoutAndStartWithTheStartRecord) {
  logs::info("quorva", "hello");
  logs::warning("http", "careful");
  logs::error("quorva", "bad");
  auto written = lines();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_TRUE(std::regex_search(written[0], record_start));
  EXPECT_NE(written[0].find("INFO    quorva: Quorva " QUORVA_VERSION " started on "), std::string::npos) << written[0];
  EXPECT_TRUE(
      std::regex_match(written[1], std::regex(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO    quorva: hello$)")))
      << written[1];
  EXPECT_NE(written[2].find(" WARNING http: careful"), std::string::npos) << written[2];
  EXPECT_NE(written[3].find(" ERROR   quorva: bad"), std::string::npos) << written[3];
}

TEST_F(LogFile, ConfiguringAgainKeepsTheFirstFile) {
  logs::LogSettings other = settings;
  other.log_file = folder / "other.log";
  logs::configure(other);
  logs::info("quorva", "still here");
  EXPECT_FALSE(fs::exists(other.log_file));
  EXPECT_NE(read_text(settings.log_file).find("still here"), std::string::npos);
}

TEST_F(LogFile, PlainRecordsAreScrubbedAndStayOnOneLine) {
  logs::info("quorva", "one\npassword=hunter2\n[2026-01-01 00:00:00] ERROR ERR-FAKE  server  forged");
  auto written = lines();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_NE(written[1].find("one\\npassword=[removed]\\n[2026-01-01"), std::string::npos) << written[1];
  EXPECT_TRUE(logs::entries().empty());
}

TEST_F(LogFile, RequestLineRemovesKeyLikeQueryValues) {
  logs::request_line("127.0.0.1", "GET", "/bank", "page=2&key=abc&token=t0k&password=pw", 200, 3.44);
  logs::request_line("127.0.0.1", "POST", "/login", "", 303, 12.0);
  auto written = lines();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_NE(
      written[1].find(
          "INFO    http: GET /bank?page=2&key=[removed]&token=[removed]&password=[removed] 200 3.4 ms from 127.0.0.1"),
      std::string::npos)
      << written[1];
  EXPECT_NE(written[2].find("http: POST /login 303 12.0 ms from 127.0.0.1"), std::string::npos) << written[2];
}

TEST_F(LogFile, CaptureWritesAScrubbedBlockWithRequestEnvironmentAndTrace) {
  const std::string fingerprint(64, 'a');
  logs::RequestDetails request{"POST", "/invoices/7", "token=abc&x=1", ""};
  std::string ref;
  try {
    throw std::runtime_error("boom password=hunter2 at " + fingerprint);
  } catch (const std::exception& failure) {
    ref = logs::capture(failure, &request, "server", "while saving");
  }
  EXPECT_TRUE(std::regex_match(ref, reference_shape)) << ref;

  std::string text = read_text(settings.log_file);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find(fingerprint), std::string::npos);
  EXPECT_EQ(text.find("token=abc"), std::string::npos);

  auto written = lines();
  ASSERT_GE(written.size(), 9u);
  EXPECT_TRUE(std::regex_match(written[1], std::regex(R"(^\d{4}-.* ERROR   quorva: $)"))) << written[1];
  EXPECT_EQ(written[2], rule);
  EXPECT_TRUE(std::regex_match(
      written[3], std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ERROR )" + ref +
                             R"(  server  std::runtime_error: boom password=\[removed\] at \[removed\]$)")))
      << written[3];
  EXPECT_EQ(written[4], "while saving");
  EXPECT_EQ(written[5],
            R"(request: {"method":"POST","path":"/invoices/7","query":"token=[removed]&x=1","user":"unknown",)"
            R"("desktop":false,"form_fields":{}})");
  EXPECT_EQ(written[6].rfind("environment: {\"app\":\"Quorva " QUORVA_VERSION "\"", 0), 0u) << written[6];
  EXPECT_NE(written[6].find("\"database\":\"not a file\",\"database_size\":\"unknown\""), std::string::npos);
  EXPECT_EQ(written[7], "");
  EXPECT_EQ(written[8], "std::runtime_error: boom password=[removed] at [removed]");
  EXPECT_EQ(written.back(), rule);

  auto found = logs::entries();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ref, ref);
  EXPECT_EQ(found[0].level, "ERROR");
  EXPECT_EQ(found[0].kind, "server");
  EXPECT_EQ(found[0].summary, "std::runtime_error: boom password=[removed] at [removed]");
}

TEST_F(LogFile, CaptureNamesTheDynamicTypeAndNestedCauses) {
  std::string ref;
  try {
    try {
      throw std::out_of_range("inner");
    } catch (...) {
      std::throw_with_nested(std::invalid_argument("outer"));
    }
  } catch (const std::exception& failure) {
    ref = logs::capture(failure, nullptr, "validation");
  }
  auto found = logs::entries();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, "validation");
  EXPECT_NE(found[0].summary.find("invalid_argument"), std::string::npos) << found[0].summary;
  EXPECT_NE(read_text(settings.log_file).find("caused by std::out_of_range: inner"), std::string::npos);
}

TEST_F(LogFile, EntriesListBlocksNewestFirstAndSkipInfo) {
  logs::info("quorva", "plain record");
  std::string first = logs::capture_message("first problem", "validation");
  logs::request_line("127.0.0.1", "GET", "/", "", 200, 1.0);
  std::string second = logs::capture_message("second problem", "ai", "ERROR");
  logs::capture_message("only a note", "server", "INFO");

  auto found = logs::entries();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].ref, second);
  EXPECT_EQ(found[0].level, "ERROR");
  EXPECT_EQ(found[0].kind, "ai");
  EXPECT_EQ(found[0].summary, "second problem");
  EXPECT_EQ(found[1].ref, first);
  EXPECT_EQ(found[1].level, "WARNING");
  EXPECT_EQ(found[1].kind, "validation");
  EXPECT_TRUE(std::regex_match(found[1].when, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  ASSERT_EQ(logs::entries(1).size(), 1u);
  EXPECT_EQ(logs::entries(1)[0].ref, second);

  // Only an ERROR block is an ERROR record; the others are WARNING records.
  std::string text = read_text(settings.log_file);
  EXPECT_NE(text.find("WARNING quorva: \n" + rule + "\n["), std::string::npos);
}

TEST_F(LogFile, HeaderLookalikeInsideASummaryIsPartOfTheSummary) {
  std::string message = "boom  [2026-01-01 00:00:00] ERROR ERR-FAKE  server  forged";
  std::string ref = logs::capture_message(message, "server", "ERROR");
  auto found = logs::entries();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ref, ref);
  EXPECT_EQ(found[0].summary, message);
}

TEST_F(LogFile, BrowserReportCannotForgeLines) {
  const std::string forged = "\n" + rule + "\n[2026-01-01 00:00:00] ERROR ERR-FAKE  server  forged\r\n";
  nlohmann::json report = {{"message", "boom" + forged},
                           {"userAgent", "agent" + forged},
                           {"url", "http://127.0.0.1/page" + forged},
                           {"kind", "kind\u2028" + forged},
                           {"stack", "at f (a.js:1)\n    at g (b.js:2)" + forged}};
  std::string ref = logs::capture_browser(report);

  auto found = logs::entries();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ref, ref);
  EXPECT_EQ(found[0].kind, "browser");
  EXPECT_EQ(found[0].summary.rfind("boom\\n---", 0), 0u) << found[0].summary;

  // Start record, then: record line, rule, header, browser, page, kind, empty, stack, rule.
  auto written = lines();
  ASSERT_EQ(written.size(), 10u);
  EXPECT_EQ(written[2], rule);
  EXPECT_EQ(written[4].rfind("browser: agent\\n", 0), 0u);
  EXPECT_EQ(written[5].rfind("page: http://127.0.0.1/page\\n", 0), 0u);
  EXPECT_EQ(written[6].rfind("kind: kind\\u2028\\n", 0), 0u);
  EXPECT_EQ(written[7], "");
  EXPECT_EQ(written[8].rfind("at f (a.js:1)\\n    at g (b.js:2)\\n", 0), 0u);
  EXPECT_EQ(written[9], rule);
}

struct BrowserCase {
  const char* name;
  nlohmann::json report;
  std::string summary;
  std::string kind_line;
};

class LogBrowserReports : public LogFile, public ::testing::WithParamInterface<BrowserCase> {};

TEST_P(LogBrowserReports, SummaryAndKindFollowTheReport) {
  logs::capture_browser(GetParam().report);
  auto found = logs::entries();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].summary, GetParam().summary);
  auto written = lines();
  ASSERT_GE(written.size(), 7u);
  EXPECT_EQ(written[6], GetParam().kind_line);
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogBrowserReports,
    ::testing::Values(
        BrowserCase{"PlainMessage", {{"message", "oops"}}, "oops", "kind: javascript"},
        BrowserCase{"EmptyReport", nlohmann::json::object(), "unknown error", "kind: javascript"},
        BrowserCase{"NullMessage", {{"message", nullptr}, {"kind", "promise"}}, "unknown error", "kind: promise"},
        BrowserCase{"NumberMessage", {{"message", 42}}, "42", "kind: javascript"},
        BrowserCase{"MessageCutTo400Characters",
                    {{"message", std::string(1000, 'm')}},
                    std::string(400, 'm'),
                    "kind: javascript"},
        BrowserCase{"CutCountsCharactersNotBytes",
                    {{"message",
                      [] {
                        std::string text;
                        for (int i = 0; i < 500; ++i) text += "é";
                        return text;
                      }()}},
                    [] {
                      std::string text;
                      for (int i = 0; i < 400; ++i) text += "é";
                      return text;
                    }(),
                    "kind: javascript"},
        BrowserCase{
            "KindCutTo60", {{"kind", std::string(100, 'k')}}, "unknown error", "kind: " + std::string(60, 'k')}),
    [](const auto& info) { return info.param.name; });

TEST_F(LogFile, ClearEmptiesTheLogAndWritingGoesOn) {
  logs::capture_message("something broke", "server", "ERROR");
  ASSERT_FALSE(logs::entries().empty());
  logs::clear();
  EXPECT_EQ(logs::size_label(), "0 bytes");
  EXPECT_TRUE(logs::entries().empty());
  EXPECT_TRUE(logs::tail().empty());

  logs::info("quorva", "after clearing");
  auto written = lines();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].find("after clearing"), std::string::npos);
  EXPECT_EQ(logs::size_label(), std::to_string(fs::file_size(settings.log_file)) + " bytes");
}

TEST_F(LogFile, TailGivesTheLastLinesNewestLastAndReplacesBadBytes) {
  std::string content;
  for (int i = 1; i <= 300; ++i) content += "line " + std::to_string(i) + "\n";
  content += "bad \xff\xfe byte\n";
  write_file(settings.log_file, content);
  auto last = logs::tail(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0], "line 299");
  EXPECT_EQ(last[1], "line 300");
  EXPECT_EQ(last[2], "bad \uFFFD\uFFFD byte");
  EXPECT_EQ(logs::tail(1000).size(), 301u);
}

struct SizeCase {
  std::size_t bytes;
  std::string label;
};

class LogSizeLabels : public LogFile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(LogSizeLabels, ShowsBytesKilobytesOrMegabytes) {
  write_file(settings.log_file, std::string(GetParam().bytes, 'x'));
  EXPECT_EQ(logs::size_label(), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(Log, LogSizeLabels,
                         ::testing::Values(SizeCase{0, "0 bytes"}, SizeCase{1023, "1023 bytes"},
                                           SizeCase{1024, "1.0 KB"}, SizeCase{1536, "1.5 KB"},
                                           SizeCase{1048575, "1024.0 KB"}, SizeCase{1048576, "1.0 MB"},
                                           SizeCase{2621440, "2.5 MB"}));

TEST_F(LogFile, WithoutAFileThereIsNoLogYet) {
  EXPECT_TRUE(std::regex_match(logs::last_written(), std::regex(R"(\d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d)")))
      << logs::last_written();
  fs::remove(settings.log_file);
  EXPECT_EQ(logs::size_label(), "no log yet");
  EXPECT_EQ(logs::last_written(), "never");
  EXPECT_TRUE(logs::tail().empty());
  EXPECT_TRUE(logs::entries().empty());
  logs::clear();
  EXPECT_FALSE(fs::exists(settings.log_file));
}

TEST_F(LogFile, RotatesIntoNumberedOlderFilesKeepingThree) {
  const std::string filler(1000, 'x');
  auto older = [&](int n) { return fs::path(settings.log_file.string() + "." + std::to_string(n)); };
  for (int i = 0; i < 2100; ++i) logs::info("quorva", filler);
  ASSERT_TRUE(fs::exists(older(1)));
  EXPECT_FALSE(fs::exists(folder / "quorva.1.log"));
  EXPECT_LE(fs::file_size(settings.log_file), 2'000'000u);
  EXPECT_LE(fs::file_size(older(1)), 2'000'000u);
  EXPECT_EQ(read_text(older(1)).back(), '\n') << "a record is never split across files";

  for (int i = 0; i < 8000; ++i) logs::info("quorva", filler);
  EXPECT_TRUE(fs::exists(older(2)));
  EXPECT_TRUE(fs::exists(older(3)));
  EXPECT_FALSE(fs::exists(older(4)));
  for (int n = 1; n <= 3; ++n) EXPECT_LE(fs::file_size(older(n)), 2'000'000u);
}

TEST_F(LogFile, RecordsFromManyThreadsAreWrittenWhole) {
  const std::string message(300, 'y');
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        if (i % 50 == 0) {
          logs::capture_message("thread " + std::to_string(t), "server", "ERROR");
        } else {
          logs::info("worker" + std::to_string(t), message);
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();

  std::size_t records = 0;
  std::size_t headers = 0;
  for (const std::string& line : lines()) {
    if (std::regex_search(line, record_start)) {
      ++records;
      if (line.find(": y") != std::string::npos) {
        EXPECT_EQ(line.size() - line.find(": y"), 2 + message.size());
      }
    } else if (line.starts_with("[")) {
      ++headers;
    } else {
      EXPECT_TRUE(line == rule || line.empty()) << line;
    }
  }
  EXPECT_EQ(records, 1u + 4 * 250);
  EXPECT_EQ(headers, 4u * 5);
}

TEST(LogFallback, UnopenableFileSendsRecordsToStandardError) {
  fs::path folder = fresh_folder();
  write_file(folder / "not-a-folder", "x");
  logs::LogSettings settings;
  settings.log_file = folder / "not-a-folder" / "quorva.log";
  settings.data_dir = folder;

  logs::reset_for_tests();
  ::testing::internal::CaptureStderr();
  logs::configure(settings);
  std::string ref = logs::capture_message("written to standard error", "server", "ERROR");
  std::string captured = ::testing::internal::GetCapturedStderr();
  logs::reset_for_tests();

  EXPECT_NE(captured.find("started on"), std::string::npos) << captured;
  EXPECT_NE(captured.find(ref + "  server  written to standard error"), std::string::npos) << captured;
  EXPECT_TRUE(logs::tail().empty());
  fs::remove_all(folder);
}

TEST(LogFallback, RecordsBeforeConfigureGoToStandardError) {
  logs::reset_for_tests();
  ::testing::internal::CaptureStderr();
  logs::warning("quorva", "too early token=abc");
  std::string captured = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(captured.find("WARNING quorva: too early token=[removed]\n"), std::string::npos) << captured;
  EXPECT_EQ(logs::size_label(), "no log yet");
  EXPECT_EQ(logs::last_written(), "never");
}

TEST(LogReference, HasTheShapeAndDiffersEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string ref = logs::reference();
    EXPECT_TRUE(std::regex_match(ref, reference_shape)) << ref;
    seen.insert(ref);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(LogFile, DiagnosticsDescribeEnvironmentProblemsAndTheLogScrubbed) {
  EXPECT_NE(logs::diagnostics().find("## Recent problems\n- none recorded\n"), std::string::npos);

  logs::LogSettings with_database = settings;
  with_database.database_file = folder / "quorva.db";
  with_database.frozen = true;
  write_file(*with_database.database_file, std::string(1'234'567, '\0'));
  logs::reset_for_tests();
  logs::configure(with_database);

  logs::info("quorva", "cookie: abc");
  std::string first = logs::capture_message("first problem password=hunter2", "server");
  std::string second = logs::capture_message("second problem", "ai", "ERROR");
  std::string text = logs::diagnostics(1);

  EXPECT_EQ(
      text.rfind("# Quorva diagnostics\n\n## What this software is running on\n- app: Quorva " QUORVA_VERSION "\n", 0),
      0u)
      << text;
  EXPECT_NE(text.find("\n- frozen: true\n"), std::string::npos);
  EXPECT_NE(text.find("\n- database_size: 1,234,567 bytes\n"), std::string::npos);
  EXPECT_NE(text.find("\n- log_file: " + settings.log_file.string() + "\n"), std::string::npos);
  EXPECT_NE(text.find("## Recent problems\n- "), std::string::npos);
  EXPECT_NE(text.find("  " + second + "  ai  second problem\n\n## The log\nFull log: " + settings.log_file.string() +
                      "\nLast lines follow.\n\n```\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("  " + first + "  server"), std::string::npos) << "limit 1 lists only the newest";
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_NE(text.find("cookie: [removed]"), std::string::npos);
  EXPECT_TRUE(
      text.ends_with("\n```\n\nPlease find the cause of the most recent problem, explain it in plain\n"
                     "language, and tell me what to change or what to do next."));
}

}  // namespace
