// Test tool: a stand-in for quorva-server, for what the real one never does. Chosen by
// FAKE_SERVER_MODE:
//   "silent"  never listens and never writes its port file (sleeps until stopped);
//   "serve"   listens on a free loopback port, writes it to QUORVA_PORT_FILE (or the file given
//             as the first argument) and answers /health with FAKE_SERVER_VERSION; "/" is the file
//             FAKE_SERVER_PAGE, with the header Set-Cookie: FAKE_SERVER_COOKIE when that is set;
//             every request's path, query, user agent and cookies are appended to FAKE_SERVER_RECORD.
#include <fcntl.h>
#include <httplib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = env("FAKE_SERVER_MODE");
  if (mode == "silent") {
    while (true) ::pause();
  }
  if (!env("FAKE_SERVER_LOCK").empty()) {
    int fd = ::open((env("QUORVA_DATA_DIR") + "/.quorva.lock").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 3;
  }
  const std::string record = env("FAKE_SERVER_RECORD");
  std::mutex record_lock;
  httplib::Server server;
  server.set_logger([&](const httplib::Request& request, const httplib::Response&) {
    if (record.empty()) return;
    std::lock_guard lock(record_lock);
    std::string query;
    for (const auto& [name, value] : request.params) query += (query.empty() ? "" : "&") + name + "=" + value;
    std::ofstream(record, std::ios::app) << request.method << " " << request.path << (query.empty() ? "" : "?") << query
                                         << " | " << request.get_header_value("User-Agent")
                                         << " | cookie=" << request.get_header_value("Cookie") << "\n";
  });
  server.Get("/health", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"status\":\"ok\",\"version\":\"" + env("FAKE_SERVER_VERSION") + "\"}", "application/json");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& response) {
    if (!env("FAKE_SERVER_COOKIE").empty()) response.set_header("Set-Cookie", env("FAKE_SERVER_COOKIE"));
    response.set_content(read(env("FAKE_SERVER_PAGE")), "text/html; charset=utf-8");
  });
  server.Get(".*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<!doctype html><title>page</title><p>page</p>", "text/html; charset=utf-8");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::string port_file = argc > 1 ? argv[1] : env("QUORVA_PORT_FILE");
  if (!port_file.empty()) std::ofstream(port_file, std::ios::binary | std::ios::trunc) << port;
  server.listen_after_bind();
  return 0;
}
