#include "server_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}
}  // namespace

std::string server_binary() { return QUORVA_SERVER_BINARY; }

// A test client writing to a connection the server has closed (a body it refused unread) must
// see the error, not die of SIGPIPE. The server itself still starts with the default action.
const bool sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

TempDir::TempDir() {
  std::random_device random;
  path = fs::temp_directory_path() / ("quorva-test-" + std::to_string(random()) + std::to_string(::getpid()));
  fs::create_directories(path);
}

TempDir::~TempDir() {
  std::error_code error;
  fs::remove_all(path, error);
}

ServerProcess::ServerProcess(ServerOptions options) : options_(std::move(options)) {
  fs::path run_dir = options_.data_dir.parent_path();
  std::string name = options_.data_dir.filename().string();
  port_file_ = run_dir / (name + ".port");
  stdout_file_ = run_dir / (name + ".stdout");
  stderr_file_ = run_dir / (name + ".stderr");
  std::error_code error;
  fs::remove(port_file_, error);

  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string pair = *entry;
    auto equals = pair.find('=');
    if (equals == std::string::npos || pair.rfind("QUORVA_", 0) == 0) continue;
    environment[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  environment["QUORVA_DATA_DIR"] = options_.data_dir.string();
  environment["QUORVA_NO_UPDATE_CHECK"] = "1";
  environment["QUORVA_HOST"] = "127.0.0.1";
  if (options_.use_port_file) environment["QUORVA_PORT_FILE"] = port_file_.string();
  for (const auto& [key, value] : options_.environment) {
    if (value.empty() && key != "QUORVA_PORT" && key != "QUORVA_DATA_DIR") {
      environment.erase(key);
    } else {
      environment[key] = value;
    }
  }
  std::vector<std::string> env_text;
  for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
  std::vector<char*> env_pointers;
  for (std::string& entry : env_text) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  std::vector<std::string> arguments = {server_binary()};
  arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  int failed = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), env_pointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("could not start " + server_binary());
}

ServerProcess::~ServerProcess() {
  if (running()) {
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(10s)) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(5s);
    }
  }
}

bool ServerProcess::running() {
  if (exit_status_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exit_status_ = decode_status(status);
    return false;
  }
  return true;
}

bool ServerProcess::wait_until_ready() {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = read_file(port_file_);
    if (!text.empty()) {
      port_ = std::stoi(text);
      if (options_.finish_setup) httplib::Client("127.0.0.1", port_).Post("/setup/finish");
      return true;
    }
    if (!running()) return false;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

std::optional<int> ServerProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running()) return exit_status_;
    std::this_thread::sleep_for(20ms);
  }
  return running() ? std::nullopt : exit_status_;
}

int ServerProcess::stop() {
  if (running()) ::kill(pid_, SIGTERM);
  auto status = wait_for_exit(15s);
  if (!status) {
    ::kill(pid_, SIGKILL);
    status = wait_for_exit(5s);
  }
  return status.value_or(-1);
}

void ServerProcess::kill_now() {
  if (running()) ::kill(pid_, SIGKILL);
  wait_for_exit(10s);
}

long ServerProcess::memory_kib(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

std::string ServerProcess::output() const { return read_file(stdout_file_); }
std::string ServerProcess::error_output() const { return read_file(stderr_file_); }

RawConnection::RawConnection(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::~RawConnection() { close(); }

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void RawConnection::stop_sending() { ::shutdown(socket_, SHUT_WR); }

std::string RawConnection::read_answer(std::chrono::seconds wait) {
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, 200) <= 0) continue;
    ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

bool RawConnection::closed_by_server() {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) continue;
    return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

void RawConnection::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

int status_of(const std::string& answer) {
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(answer.substr(9, 3));
}

std::string Page::header(const std::string& name) const {
  auto found = headers.find(name);
  return found == headers.end() ? std::string() : found->second;
}

std::vector<std::string> Page::headers_named(const std::string& name) const {
  std::vector<std::string> values;
  auto [begin, end] = headers.equal_range(name);
  for (auto it = begin; it != end; ++it) values.push_back(it->second);
  return values;
}

Browser::Browser(int port) : port_(port) {}

httplib::Headers Browser::with_cookies(httplib::Headers headers) const {
  if (!cookies.empty()) {
    std::string cookie_header;
    for (const auto& [name, value] : cookies) {
      if (!cookie_header.empty()) cookie_header += "; ";
      cookie_header += name + "=" + value;
    }
    headers.emplace("Cookie", cookie_header);
  }
  return headers;
}

Page Browser::record(const httplib::Result& result) {
  Page page;
  if (!result) return page;
  page.status = result->status;
  page.body = result->body;
  page.headers = result->headers;
  for (const std::string& set_cookie : page.headers_named("Set-Cookie")) {
    auto equals = set_cookie.find('=');
    auto end = set_cookie.find(';');
    std::string name = set_cookie.substr(0, equals);
    std::string value = set_cookie.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    bool expired = set_cookie.find("Max-Age=0") != std::string::npos || value.empty();
    if (expired) {
      cookies.erase(name);
    } else {
      cookies[name] = value;
    }
  }
  return page;
}

Page Browser::get(const std::string& target, const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30, 0);
  return record(client.Get(target, with_cookies(headers)));
}

Page Browser::post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields,
                   const httplib::Headers& headers) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += "&";
    body += httplib::detail::encode_query_param(name) + "=" + httplib::detail::encode_query_param(value);
  }
  return post_body(target, body, "application/x-www-form-urlencoded", headers);
}

Page Browser::post_body(const std::string& target, const std::string& body, const std::string& content_type,
                        const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30, 0);
  return record(client.Post(target, with_cookies(headers), body, content_type));
}

Page Browser::follow(const Page& redirect) { return get(redirect.header("Location")); }

PageFlash flash_on(const Page& page) {
  PageFlash flash;
  for (const char* level : {"error", "warning", "success"}) {
    if (page.body.find(std::string("class=\"flash flash-") + level + "\"") != std::string::npos) flash.level = level;
  }
  const std::string start = "<p class=\"flash-message\">";
  std::size_t at = page.body.find(start);
  if (at == std::string::npos) return flash;
  at += start.size();
  flash.message = page.body.substr(at, page.body.find("</p>", at) - at);
  return flash;
}

}  // namespace quorva::testing
