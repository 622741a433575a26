// The desktop quit route when the application is served without the server's entry point, so
// there is no exit hook to call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "temp_folder.hpp"
#include "web/application.hpp"

namespace quorva {
namespace {
using nlohmann::json;

web::Request loopback(const std::string& method, const std::string& path) {
  web::Request request;
  request.method = method;
  request.path = path;
  request.remote_addr = "127.0.0.1";
  request.headers.emplace("Host", "127.0.0.1:8000");
  return request;
}

TEST(DesktopRoutes, WithoutAnExitHookThereIsNothingToStop) {
  testing::TempFolder temp;
  ::setenv("QUORVA_DESKTOP", "1", 1);
  Locations where;
  where.data_dir = temp.path;
  where.backup_dir = temp.path / "backups";
  where.database_file = temp.path / "quorva.db";
  where.database_location = "sqlite:///" + where.database_file->string();
  where.lock_file = temp.path / ".quorva.lock";
  where.log_file = temp.path / "quorva.log";
  where.resource_dir = QUORVA_SOURCE_ROOT;
  {
    web::Application app(where);
    app.start_up();

    web::Request status = loopback("GET", "/api/status");
    web::Response answer = app.handle(status);
    ASSERT_EQ(200, answer.status);
    json body = json::parse(answer.body);
    EXPECT_EQ(true, body["desktop"]);
    EXPECT_EQ(false, body["can_quit"]);

    web::Request quit = loopback("POST", "/api/quit");
    quit.headers.emplace("X-Quorva", "quit");
    answer = app.handle(quit);
    EXPECT_EQ(409, answer.status);
    EXPECT_EQ("Nothing to stop.", json::parse(answer.body).value("detail", ""));
    app.shut_down();
  }
  ::unsetenv("QUORVA_DESKTOP");
}

}  // namespace
}  // namespace quorva
