// The desktop program's decisions, as tables: the port file, the health answer, the server's
// environment, the navigation rules and the page bridge.

#include <gtest/gtest.h>

#include "desktop/core/launcher.hpp"
#include "desktop/core/rules.hpp"
#include "desktop/core/screens.hpp"

namespace quorva::desktop {
namespace {

TEST(DesktopPortFile, TextsAndTheirPorts) {
  struct Row {
    std::string text;
    std::optional<long long> port;
  };
  const std::vector<Row> rows = {
      {"8123", 8123},
      {"  8123\n", 8123},
      {"\t\r\n8123\r\n", 8123},
      {"+8123", 8123},
      {"-5", -5},
      {"0", 0},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {"abc", std::nullopt},
      {"81 23", std::nullopt},
      {"8123abc", std::nullopt},
      {"++8123", std::nullopt},
      {"+", std::nullopt},
      {"0x1F", std::nullopt},
      {"8123.0", std::nullopt},
      {"\xd9\xa1\xd9\xa2", std::nullopt},  // Arabic-Indic digits are not decimal digits here
  };
  for (const Row& row : rows) EXPECT_EQ(row.port, parse_port_file(row.text)) << "[" << row.text << "]";
}

TEST(DesktopHealth, OnlyATextVersionInAJsonObjectCounts) {
  struct Row {
    int status;
    std::string body;
    std::optional<std::string> version;
  };
  const std::vector<Row> rows = {
      {200, R"({"status":"ok","version":"2.6.7"})", "2.6.7"},
      {200, R"({"version":""})", ""},
      {200, R"({"version":2.67})", std::nullopt},
      {200, R"({"version":null})", std::nullopt},
      {200, R"({"status":"ok"})", std::nullopt},
      {200, R"(["2.6.7"])", std::nullopt},
      {200, R"("2.6.7")", std::nullopt},
      {200, "not json", std::nullopt},
      {200, "", std::nullopt},
      {503, R"({"version":"2.6.7"})", std::nullopt},
      {302, R"({"version":"2.6.7"})", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(row.version, version_from_health(row.status, row.body)) << row.body;
}

TEST(DesktopServerEnvironment, TheDesktopsVariablesReplaceTheOwnAndTheRestIsKept) {
  auto environment = server_environment({{"HOME", "/home/a"},
                                         {"QUORVA_PORT", "8000"},
                                         {"QUORVA_HOST", "0.0.0.0"},
                                         {"QUORVA_DESKTOP", "0"},
                                         {"QUORVA_NO_UPDATE_CHECK", "1"}},
                                        "/books", "/books/.port");
  const std::map<std::string, std::string> expected = {
      {"HOME", "/home/a"},
      {"QUORVA_DATA_DIR", "/books"},
      {"QUORVA_DESKTOP", "1"},
      {"QUORVA_HOST", "127.0.0.1"},
      {"QUORVA_NO_UPDATE_CHECK", "1"},
      {"QUORVA_PORT", "0"},
      {"QUORVA_PORT_FILE", "/books/.port"},
  };
  EXPECT_EQ(expected, environment);
}

TEST(DesktopPaths, TheBooksFolderAndWhatLivesInIt) {
  struct Row {
    std::map<std::string, std::string> environment;
    std::string support_dir;
  };
  const std::vector<Row> rows = {
      {{{"HOME", "/home/a"}, {"QUORVA_DATA_DIR", "/srv/books"}}, "/srv/books"},
      {{{"HOME", "/home/a"}, {"QUORVA_DATA_DIR", "/srv/books/../cafe/"}}, "/srv/cafe/"},
      {{{"HOME", "/home/a"}, {"QUORVA_DATA_DIR", "~/books"}}, "/home/a/books"},
      {{{"HOME", "/home/a"}, {"QUORVA_DATA_DIR", ""}}, "/home/a/.quorva"},
      {{{"HOME", "/home/a"}}, "/home/a/.quorva"},
  };
  for (const Row& row : rows) {
    Paths paths = Paths::from(row.environment, "/opt/quorva/bin", "2.6.7");
    EXPECT_EQ(row.support_dir, paths.support_dir.string());
    EXPECT_EQ(paths.support_dir / ".port", paths.port_file);
    EXPECT_EQ(paths.support_dir / "quorva.log", paths.log);
    EXPECT_EQ("/opt/quorva/bin/quorva-server", paths.server.string());
  }
}

TEST(DesktopLog, TheOtherVersionLine) {
  EXPECT_EQ("Quorva 2.6.7 found a server for 2.5.0 on port 8123; starting this version's own server instead.\n",
            other_version_line("2.6.7", "2.5.0", 8123));
}

TEST(DesktopUserAgent, CarriesTheDesktopToken) {
  EXPECT_TRUE(user_agent("2.6.7").ends_with(" QuorvaDesktop/2.6.7"));
  EXPECT_TRUE(user_agent("").ends_with(" QuorvaDesktop/1"));
}

TEST(DesktopNavigation, WhatLoadsWhatLeavesAndWhatActs) {
  using K = NavigationKind;
  constexpr long long port = 8123;
  struct Row {
    std::string address;
    K kind;
    bool gesture;
    bool allow, outside, quit, log;
  };
  const std::vector<Row> rows = {
      // The server's own pages, however they are reached.
      {"http://127.0.0.1:8123/", K::link, true, true, false, false, false},
      {"http://127.0.0.1:8123/invoices?page=2#top", K::form, false, true, false, false, false},
      {"http://127.0.0.1:8123", K::other, false, true, false, false, false},
      {"HTTP://127.0.0.1:8123/help", K::redirect, false, true, false, false, false},
      {"about:blank", K::other, false, true, false, false, false},
      {"", K::other, false, true, false, false, false},
      // Look-alikes of the server: another port, a user name, a host name, https, no port.
      {"http://127.0.0.1:8124/", K::link, true, false, true, false, false},
      {"http://127.0.0.1:8123@other.example:1/", K::link, true, false, true, false, false},
      {"http://user:pw@127.0.0.1:8123/", K::link, true, false, true, false, false},
      {"http://localhost:8123/", K::link, true, false, true, false, false},
      {"https://127.0.0.1:8123/", K::link, true, false, true, false, false},
      {"http://127.0.0.1/", K::link, true, false, true, false, false},
      {"http://127.0.0.1:81230/", K::link, true, false, true, false, false},
      {"http://127.0.0.1.example:8123/", K::link, true, false, true, false, false},
      // Other origins leave only when the user started the navigation, and only as http, https, mailto.
      {"https://example.com/", K::link, false, false, true, false, false},
      {"https://example.com/form", K::form, false, false, true, false, false},
      {"https://example.com/after", K::redirect, false, false, true, false, false},
      {"https://example.com/", K::other, true, false, true, false, false},
      {"https://example.com/", K::other, false, false, false, false, false},
      {"mailto:someone@example.com", K::link, true, false, true, false, false},
      {"file:///etc/passwd", K::link, true, false, false, false, false},
      {"javascript:alert(1)", K::link, true, false, false, false, false},
      {"data:text/html,<p>x</p>", K::link, true, false, false, false, false},
      {"ftp://example.com/", K::link, true, false, false, false, false},
      // The program's own addresses act and never load.
      {"quorva://quit", K::link, true, false, false, true, false},
      {"quorva://log", K::link, true, false, false, false, true},
      {"QUORVA://LOG", K::other, false, false, false, false, true},
      {"quorva://other", K::link, true, false, false, false, false},
  };
  for (const Row& row : rows) {
    NavigationVerdict verdict = decide_navigation(row.address, row.kind, row.gesture, port);
    EXPECT_EQ(row.allow, verdict.allow) << row.address;
    EXPECT_EQ(row.outside, verdict.open_outside) << row.address;
    EXPECT_EQ(row.quit, verdict.quit) << row.address;
    EXPECT_EQ(row.log, verdict.open_log) << row.address;
  }
  // Before a server is known nothing is the server.
  EXPECT_FALSE(decide_navigation("http://127.0.0.1:0/", K::other, false, 0).allow);
  EXPECT_TRUE(frame_allowed("http://127.0.0.1:8123/print", port));
  EXPECT_FALSE(frame_allowed("https://example.com/", port));
  EXPECT_FALSE(frame_allowed("http://127.0.0.1:8124/", port));
}

TEST(DesktopBridge, MessagesInTheirOrder) {
  using R = BridgeRequest;
  struct Row {
    std::string handler;
    std::optional<std::string> body;
    R request;
    std::string argument;
  };
  const std::vector<Row> rows = {
      {"quorva", "print", R::print, ""},
      {"quorva", "quit", R::quit, ""},
      {"quorva", "print:/invoices/3/print", R::print_path, "/invoices/3/print"},
      {"quorva", "print:", R::print_path, ""},
      {"quorva", "pdf:/reports/pnl?from=2026-04-01", R::pdf_path, "/reports/pnl?from=2026-04-01"},
      {"quorva", "save:/audit/bundle.zip", R::save_path, "/audit/bundle.zip"},
      {"quorva", "books:/home/a/.quorva/training/cafe", R::open_books, "/home/a/.quorva/training/cafe"},
      {"quorva", "print:print:x", R::print_path, "print:x"},
      {"quorva", "Print", R::none, ""},
      {"quorva", "QUIT", R::none, ""},
      {"quorva", "pdf/x", R::none, ""},
      {"quorva", "pdf", R::none, ""},
      {"quorva", " print", R::none, ""},
      {"quorva", "printer", R::none, ""},
      {"quorva", "", R::none, ""},
      {"quorva", std::nullopt, R::none, ""},
      {"other", "quit", R::none, ""},
  };
  for (const Row& row : rows) {
    BridgeMessage message = read_bridge_message(row.handler, row.body);
    EXPECT_EQ(row.request, message.request) << row.handler << ": " << row.body.value_or("(not text)");
    EXPECT_EQ(row.argument, message.argument) << row.body.value_or("(not text)");
  }
}

TEST(DesktopBridge, ActsOnlyForTheServersOwnPages) {
  struct Row {
    std::string address;
    bool acts;
  };
  for (const Row& row : std::vector<Row>{{"http://127.0.0.1:8123/invoices/1", true},
                                         {"http://127.0.0.1:8123", true},
                                         {"about:blank", false},
                                         {"http://127.0.0.1:8124/", false},
                                         {"http://127.0.0.1:8123@evil.example/", false},
                                         {"https://example.com/", false},
                                         {"", false}}) {
    EXPECT_EQ(row.acts, bridge_may_act(row.address, 8123)) << row.address;
  }
}

TEST(DesktopScreens, TheFailurePageEscapesEverythingItShows) {
  const std::string page = screens::failure("Title <b>&", "Detail \"<script>alert(1)</script>\"",
                                            "/home/a/<img src=x onerror=y>/quorva.log");
  EXPECT_EQ(std::string::npos, page.find("<script>"));
  EXPECT_EQ(std::string::npos, page.find("<img"));
  EXPECT_EQ(std::string::npos, page.find("<b>"));
  EXPECT_EQ(std::string::npos, page.find("\"<script"));
  EXPECT_NE(std::string::npos, page.find("&lt;script&gt;alert(1)&lt;/script&gt;"));
  EXPECT_NE(std::string::npos, page.find("Title &lt;b&gt;&amp;</h1>\n  <p>Detail "));
  EXPECT_NE(std::string::npos, page.find("</p>\n  <p><code>/home/a/&lt;img src=x onerror=y&gt;/quorva.log</code>"));
  EXPECT_NE(std::string::npos, page.find(R"(<a class="primary" href="quorva://log">Show the log</a>)"));
  EXPECT_NE(std::string::npos, page.find(R"(<a class="plain" href="quorva://quit">Quit Quorva</a>)"));
}

TEST(DesktopScreens, TheNoticeCarriesItsTextAsAStringNeverAsMarkup) {
  const std::string script = screens::notice_script("a \"quote\" </script><b>");
  EXPECT_NE(std::string::npos, script.find(R"("a \"quote\" </script><b>")"));
  EXPECT_NE(std::string::npos, script.find("p.textContent = text;"));
  EXPECT_EQ(std::string::npos, script.find("innerHTML"));
}

}  // namespace
}  // namespace quorva::desktop
