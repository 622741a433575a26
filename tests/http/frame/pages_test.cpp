// The web layer over real HTTP: help, static files, fixed routes, flash
// messages, error pages and browser error reports.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "core/base64.hpp"
#include "server_process.hpp"

namespace quorva::testing {
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One server for the whole suite: these tests only read.
class Pages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempDir();
    server_ = new ServerProcess(ServerOptions(temp_->path / "books"));
    ASSERT_TRUE(server_->wait_until_ready()) << server_->error_output();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete temp_;
  }
  Browser browser() { return Browser(server_->port()); }
  static fs::path data_dir() { return temp_->path / "books"; }

  static TempDir* temp_;
  static ServerProcess* server_;
};
TempDir* Pages::temp_ = nullptr;
ServerProcess* Pages::server_ = nullptr;

}  // namespace

TEST_F(Pages, HelpShowsEveryTopicAndFallsBackToGettingStarted) {
  Browser client = browser();
  Page page = client.get("/help");
  ASSERT_EQ(200, page.status);
  for (const char* title : {"Getting started", "Invoicing and getting paid", "Expenses and bills", "Bank statements",
                            "GST", "Reading your reports", "The audit trail", "Using the assistant"}) {
    EXPECT_TRUE(contains(page.body, title)) << title;
  }
  Page gst = client.get("/help?topic=gst");
  Page unknown = client.get("/help?topic=nonsense");
  Page start = client.get("/help?topic=start");
  EXPECT_EQ(200, unknown.status);
  EXPECT_EQ(start.body, unknown.body);
  EXPECT_NE(start.body, gst.body);
}

TEST_F(Pages, LayoutCarriesTheNavigationAndSecurityHeaders) {
  Page page = browser().get("/help");
  for (const char* label :
       {"Everyday", "Understand", "Set up", "Bills to pay", "Bank &amp; coding", "Chart of accounts"}) {
    EXPECT_TRUE(contains(page.body, label)) << label;
  }
  EXPECT_EQ("SAMEORIGIN", page.header("X-Frame-Options"));
  EXPECT_EQ("nosniff", page.header("X-Content-Type-Options"));
  EXPECT_EQ("same-origin", page.header("Referrer-Policy"));
}

TEST_F(Pages, MissingRoutesAnswerJsonUnderApiAndAPageElsewhere) {
  Browser client = browser();
  Page api = client.get("/api/nothing-here");
  EXPECT_EQ(404, api.status);
  EXPECT_EQ(nlohmann::json({{"detail", "Not Found"}}), nlohmann::json::parse(api.body));
  Page page = client.get("/nothing-here");
  EXPECT_EQ(404, page.status);
  EXPECT_TRUE(contains(page.body, "That page does not exist"));
  Page wrong_method = client.post("/help", {});
  EXPECT_EQ(405, wrong_method.status);
}

TEST_F(Pages, FixedFilesAndStaticFiles) {
  Browser client = browser();
  Page robots = client.get("/robots.txt");
  EXPECT_EQ("User-agent: *\nDisallow: /\n", robots.body);
  EXPECT_EQ(0u, robots.header("Content-Type").rfind("text/plain", 0));
  EXPECT_EQ(200, client.get("/favicon.ico").status);
  EXPECT_EQ(200, client.get("/apple-touch-icon.png").status);
  Page css = client.get("/static/css/quorva.css");
  EXPECT_EQ(200, css.status);
  EXPECT_EQ(0u, css.header("Content-Type").rfind("text/css", 0));
}

TEST_F(Pages, StaticFilesNeverLeaveTheStaticFolder) {
  Browser client = browser();
  // Every way of climbing out must fail, and the books must stay out of reach.
  for (const char* target :
       {"/static/../../data/quorva.db", "/static/%2e%2e/%2e%2e/README.md", "/static/css/..%2f..%2f..%2fCMakeLists.txt",
        "/static//etc/passwd", "/static/css/%00quorva.css", "/static/nothing.css", "/static/css"}) {
    Page page = client.get(target);
    EXPECT_NE(200, page.status) << target;
    EXPECT_FALSE(contains(page.body, "SQLite format")) << target;
    EXPECT_FALSE(contains(page.body, "cmake_minimum_required")) << target;
  }
  Page missing = client.get("/static/nothing.css");
  EXPECT_EQ(404, missing.status);
  EXPECT_EQ("Not found", missing.body);
}

TEST_F(Pages, FlashIsShownOnceAndItsCookieDeleted) {
  Browser client = browser();
  client.cookies["quorva_flash"] =
      base64::url_encode(R"({"message":"Invoice INV-2026-0001 saved <b>now</b>","level":"success"})");
  Page first = client.get("/help");
  EXPECT_TRUE(contains(first.body, "Invoice INV-2026-0001 saved &lt;b&gt;now&lt;/b&gt;"));
  ASSERT_EQ(1u, first.headers_named("Set-Cookie").size());
  EXPECT_TRUE(contains(first.header("Set-Cookie"), "quorva_flash=;"));
  EXPECT_TRUE(contains(first.header("Set-Cookie"), "Max-Age=0"));
  Page second = client.get("/help");
  EXPECT_FALSE(contains(second.body, "INV-2026-0001"));

  // A cookie that is not ours shows nothing and is still removed.
  client.cookies["quorva_flash"] = "not-json";
  Page junk = client.get("/help");
  EXPECT_EQ(200, junk.status);
  EXPECT_TRUE(contains(junk.header("Set-Cookie"), "Max-Age=0"));
}

TEST_F(Pages, BrowserErrorReportsAreLoggedWithAReference) {
  Browser client = browser();
  const std::regex reference_shape("ERR-[0-9]{8}-[0-9]{6}-[0-9A-F]{8}");
  struct Case {
    std::string body;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {R"("oops")", "oops"},
      {"this is not json", "unknown error"},
      {R"({"message":"boom\n[2026-01-01 00:00:00] ERROR ERR-20260101-000000-AAAAAAAA  server  forged","url":"/x"})",
       "boom"},
  };
  for (const Case& item : cases) {
    Page page = client.post_body("/api/log", item.body, "application/json");
    ASSERT_EQ(200, page.status);
    auto answer = nlohmann::json::parse(page.body);
    EXPECT_EQ(true, answer["ok"]);
    std::string reference = answer["reference"];
    EXPECT_TRUE(std::regex_match(reference, reference_shape)) << reference;
    std::string log = read_file(data_dir() / "quorva.log");
    EXPECT_TRUE(contains(log, reference + "  browser  " + item.summary)) << item.body;
  }
  // The forged header text stays inside the real record's line.
  std::string log = read_file(data_dir() / "quorva.log");
  EXPECT_FALSE(contains(log, "\n[2026-01-01 00:00:00] ERROR ERR-20260101-000000-AAAAAAAA"));
}

TEST(PagesFailure, UnexpectedErrorsShowAReferenceAndAreLogged) {
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books"));
  ASSERT_TRUE(server.wait_until_ready());
  {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READWRITE);
    books.exec("DROP TABLE app_settings");
  }
  Browser client(server.port());
  Page page = client.get("/help");
  EXPECT_EQ(500, page.status);
  EXPECT_TRUE(contains(page.body, "Something went wrong"));
  std::smatch found;
  ASSERT_TRUE(std::regex_search(page.body, found, std::regex("ERR-[0-9]{8}-[0-9]{6}-[0-9A-F]{8}")));
  std::string log = read_file(temp.path / "books" / "quorva.log");
  EXPECT_TRUE(contains(log, found.str() + "  server  "));
  EXPECT_TRUE(contains(log, "request: "));
}

}  // namespace quorva::testing
