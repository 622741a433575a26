// The desktop program's two routes: the status a page reads, and quitting from a page through
// the server's exit hook.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_process.hpp"

namespace quorva::testing {
using nlohmann::json;
using namespace std::chrono_literals;

namespace {
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}
}  // namespace

TEST(DesktopRoutes, OutsideTheDesktopNothingCanBeStopped) {
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books", {}, {{"QUORVA_DESKTOP", ""}}));
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  Browser browser(server.port());

  Page status = browser.get("/api/status");
  ASSERT_EQ(200, status.status);
  EXPECT_EQ("application/json", status.header("Content-Type"));
  EXPECT_EQ(R"({"app":"Quorva","version":"2.6.7","desktop":false,"data_dir":)" +
                json((temp.path / "books").string()).dump() + R"(,"can_quit":false})",
            status.body)
      << "members in their order";

  // The launcher's question: the version alone, without the health checks.
  Page version = browser.get("/health?only=version");
  EXPECT_EQ(200, version.status);
  EXPECT_EQ(R"({"app":"Quorva","version":"2.6.7"})", version.body);
  EXPECT_EQ(true, json::parse(browser.get("/health").body).contains("ok"));

  for (const char* header : {"quit", "QUIT", ""}) {
    httplib::Headers headers;
    if (*header) headers.emplace("X-Quorva", header);
    Page quit = browser.post_body("/api/quit", "", "application/json", headers);
    EXPECT_EQ(403, quit.status) << header;
    EXPECT_EQ("Quorva is not running as a desktop app.", json::parse(quit.body).value("detail", "")) << header;
  }
  EXPECT_TRUE(server.running());
}

TEST(DesktopRoutes, QuitNeedsTheExactHeaderThenStopsTheServerOnce) {
  TempDir temp;
  ServerProcess server(ServerOptions(temp.path / "books", {}, {{"QUORVA_DESKTOP", "1"}}));
  ASSERT_TRUE(server.wait_until_ready()) << server.error_output();
  Browser browser(server.port());

  json status = json::parse(browser.get("/api/status").body);
  EXPECT_EQ(true, status["desktop"]);
  EXPECT_EQ(true, status["can_quit"]);

  struct Refused {
    std::string name, value;
  };
  for (const Refused& refused :
       std::vector<Refused>{{"", ""}, {"X-Quorva", "QUIT"}, {"X-Quorva", "yes"}, {"X-Quorvaa", "quit"}}) {
    httplib::Headers headers;
    if (!refused.name.empty()) headers.emplace(refused.name, refused.value);
    Page quit = browser.post_body("/api/quit", "", "application/json", headers);
    EXPECT_EQ(403, quit.status) << refused.name << ": " << refused.value;
    EXPECT_EQ("Missing confirmation header.", json::parse(quit.body).value("detail", ""));
  }
  ASSERT_TRUE(server.running());

  // Header names are case-insensitive; the answer arrives although the server is stopping.
  Page quit = browser.post_body("/api/quit", "", "application/json", {{"x-QUORVA", "quit"}});
  EXPECT_EQ(200, quit.status);
  EXPECT_EQ(R"({"stopping":true})", json::parse(quit.body).dump());

  auto exit_status = server.wait_for_exit(60s);
  ASSERT_TRUE(exit_status.has_value()) << "the server kept running";
  EXPECT_EQ(0, *exit_status);
  EXPECT_EQ(1u, count_of(server.output(), "Quorva stopped. Your books are safe.")) << server.output();
}

}  // namespace quorva::testing
