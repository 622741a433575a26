#pragma once
// Test support: a stand-in for the maker's release feed, an HTTPS server on 127.0.0.1 with a
// certificate made for it at test time (openssl), which the code under test trusts through
// QUORVA_CA_FILE. Nothing reaches the network. Header-only, shared by the unit and HTTP tests.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorva::testing {

// One canned answer.
struct FakeAnswer {
  FakeAnswer() = default;
  FakeAnswer(int status, std::string body, std::string content_type = "application/json",
             std::vector<std::pair<std::string, std::string>> headers = {}, int delay_ms = 0)
      : status(status),
        body(std::move(body)),
        content_type(std::move(content_type)),
        headers(std::move(headers)),
        delay_ms(delay_ms) {}
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  int delay_ms = 0;      // wait this long before answering
  bool chunked = false;  // send the body in chunks, with no Content-Length
};

// A request the fake received.
struct FakeRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;
};

class FakeFeed {
 public:
  FakeFeed() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("quorva-fake-feed-" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
    cert_file_ = folder_ / "cert.pem";
    const std::filesystem::path key = folder_ / "key.pem";
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert_file_.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    server_ = std::make_unique<httplib::SSLServer>(cert_file_.c_str(), key.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the fake feed could not load its certificate");
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
      FakeAnswer answer;
      {
        std::lock_guard lock(mutex_);
        FakeRequest seen{request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) seen.headers[name] = value;
        requests_.push_back(std::move(seen));
        const auto found = answers_.find(request.path);
        if (found == answers_.end()) {
          response.status = 404;
          response.set_content("not here", "text/plain");
          return;
        }
        answer = found->second;
      }
      if (answer.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
      response.status = answer.status;
      for (const auto& [name, value] : answer.headers) response.set_header(name, value);
      if (answer.chunked) {
        auto body = std::make_shared<std::string>(answer.body);
        response.set_chunked_content_provider(answer.content_type, [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          const std::size_t piece = std::min<std::size_t>(16384, body->size() - offset);
          return sink.write(body->data() + offset, piece);
        });
        return;
      }
      response.set_content(answer.body, answer.content_type.c_str());
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Bound already: a connection made before listening starts waits in the backlog.
  }

  ~FakeFeed() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  FakeFeed(const FakeFeed&) = delete;
  FakeFeed& operator=(const FakeFeed&) = delete;

  // Answers GET and POST of `path` so from now on.
  void answer(const std::string& path, FakeAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }

  // Stops answering: connections to its port are refused from now on.
  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  std::vector<FakeRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<std::string> paths_asked() const {
    std::vector<std::string> paths;
    for (const FakeRequest& request : requests()) paths.push_back(request.path);
    return paths;
  }

  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path cert_file() const { return cert_file_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path cert_file_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, FakeAnswer> answers_;
  std::vector<FakeRequest> requests_;
};

// A loopback port nobody listens on (bound, then released).
inline int closed_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);  // never listened on: a connection is refused at once
  return ntohs(address.sin_port);
}

}  // namespace quorva::testing
