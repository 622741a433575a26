#include "launcher.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "screens.hpp"

namespace quorva::desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto start_deadline = 60s;
constexpr auto poll_interval = 250ms;

std::string value_of(const std::map<std::string, std::string>& environment, const std::string& name) {
  auto found = environment.find(name);
  return found == environment.end() ? std::string() : found->second;
}

std::string read_whole(const fs::path& file, bool& readable) {
  std::ifstream in(file, std::ios::binary);
  readable = static_cast<bool>(in);
  return readable ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

struct Launched {
  pid_t pid = -1;
  std::string error;  // why the launch failed, for the failure page
};

// Starts the server with its standard input on the null device and its output appended to
// `output` (not redirected when that cannot be opened). The child is stopped (SIGTERM, so it
// shuts down cleanly and lets go of the books) if this program dies without stopping it.
Launched launch(const fs::path& executable, const std::map<std::string, std::string>& environment,
                const fs::path& output) {
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  const std::string program = executable.string();
  const std::string folder = executable.parent_path().string();
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};

  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (out >= 0) ::close(out);
    if (null >= 0) ::close(null);
    return {-1, std::strerror(errno)};
  }
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);  // the parent is already gone
    // This program ignores and watches signals of its own; the server starts from the defaults.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) ::sigaction(signal_number, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    if (::chdir(folder.c_str()) == 0) ::execve(program.c_str(), argv.data(), envp.data());
    int failure = errno;
    ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(report[1]);
  if (out >= 0) ::close(out);
  if (null >= 0) ::close(null);
  if (child < 0) {
    ::close(report[0]);
    return {-1, std::strerror(fork_error)};
  }
  int failure = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return {-1, "The server program could not be run: " + std::string(std::strerror(failure)) + "."};
  }
  return {child, {}};
}

}  // namespace

Paths Paths::from(const std::map<std::string, std::string>& environment, const fs::path& program_dir,
                  std::string version) {
  Paths paths;
  std::string home = value_of(environment, "HOME");
  std::string chosen = value_of(environment, "QUORVA_DATA_DIR");
  if (!chosen.empty() && chosen.front() == '~' && (chosen.size() == 1 || chosen[1] == '/')) {
    chosen = home + chosen.substr(1);
  }
  fs::path folder = chosen.empty() ? fs::path(home) / ".quorva" : fs::path(chosen);
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  paths.support_dir = error ? folder : absolute.lexically_normal();
  paths.log = paths.support_dir / "quorva.log";
  paths.server_output = paths.support_dir / "quorva-server.log";
  paths.port_file = paths.support_dir / ".port";
  paths.server = program_dir / "quorva-server";
  paths.version = std::move(version);
  return paths;
}

std::optional<std::string> ask_server_version(long long port) {
  if (port < 1 || port > 65535) return std::nullopt;
  // The answer lands in a box shared with the request's thread; after 3 seconds nobody reads it.
  struct Box {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    std::optional<std::string> version;
  };
  auto box = std::make_shared<Box>();
  std::thread([box, port] {
    httplib::Client client("127.0.0.1", static_cast<int>(port));
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    client.set_write_timeout(2, 0);
    std::optional<std::string> version;
    // Only the version: a server that does not know the query answers its full /health, which
    // carries the version too.
    if (auto answer = client.Get("/health?only=version")) version = version_from_health(answer->status, answer->body);
    std::lock_guard lock(box->mutex);
    box->version = std::move(version);
    box->answered = true;
    box->done.notify_all();
  }).detach();
  std::unique_lock lock(box->mutex);
  if (!box->done.wait_for(lock, 3s, [&] { return box->answered; })) return std::nullopt;
  return box->version;
}

void append_to_file(const fs::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t now = ::write(fd, text.data() + written, text.size() - written);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    written += static_cast<std::size_t>(now);
  }
  ::close(fd);
}

Launcher::Launcher(Platform& platform, Paths paths, std::map<std::string, std::string> environment)
    : platform_(platform),
      paths_(std::move(paths)),
      environment_(std::move(environment)),
      self_(std::make_shared<Launcher*>(this)) {}

Launcher::~Launcher() { *self_ = nullptr; }

void Launcher::did_finish_launching() {
  platform_.show_html(screens::loading(), "loading");
  platform_.watch_for_signals();
  if (auto port = reusable_port()) {
    port_ = *port;
    load_app();
    return;
  }
  if (::access(paths_.server.c_str(), X_OK) == 0 && fs::is_regular_file(paths_.server)) {
    start_server();
    wait_for_server();
    return;
  }
  platform_.show_html(screens::failure("The Quorva server is missing from this app.",
                                       "Quorva needs the program quorva-server in the same folder as itself (" +
                                           paths_.server.parent_path().string() +
                                           "). Install Quorva again, or build it with \"make build\" and "
                                           "\"cmake --install build\".",
                                       paths_.log.string()),
                      "failure: The Quorva server is missing from this app.");
}

std::optional<long long> Launcher::running_port() {
  bool readable = false;
  std::string text = read_whole(paths_.port_file, readable);
  if (!readable) return std::nullopt;
  return parse_port_file(text);
}

std::optional<long long> Launcher::reusable_port() {
  auto port = running_port();
  if (!port) return std::nullopt;
  auto version = ask_server_version(*port);
  if (!version) return std::nullopt;
  if (*version == paths_.version) return port;
  std::error_code error;
  fs::create_directories(paths_.support_dir, error);
  append_to_file(paths_.log, other_version_line(paths_.version, *version, *port));
  return std::nullopt;
}

void Launcher::start_server() {
  std::error_code error;
  fs::create_directories(paths_.support_dir, error);
  fs::remove(paths_.port_file, error);
  Launched launched =
      launch(paths_.server, server_environment(environment_, paths_.support_dir.string(), paths_.port_file.string()),
             paths_.server_output);
  if (launched.pid < 0) {
    platform_.show_html(screens::failure("Quorva could not start.", launched.error, paths_.log.string()),
                        "failure: Quorva could not start.");
    return;
  }
  server_ = launched.pid;
  owns_server_ = true;
  started_at_ = std::chrono::system_clock::now();
  std::weak_ptr<Launcher*> weak = self_;
  watch_ = platform_.watch_child(server_, [weak] {
    if (auto self = weak.lock(); self && *self) (*self)->server_ended();
  });
}

void Launcher::server_ended() {
  watch_ = 0;
  if (owns_server_) platform_.terminate();
}

void Launcher::wait_for_server() { poll_for_server(std::chrono::system_clock::now() + start_deadline); }

void Launcher::poll_for_server(std::chrono::system_clock::time_point deadline) {
  if (std::chrono::system_clock::now() > deadline) {
    platform_.show_html(
        screens::failure("Quorva took too long to start.",
                         "The log below will say why. Closing and reopening the app is safe.", paths_.log.string()),
        "failure: Quorva took too long to start.");
    return;
  }
  if (auto port = reusable_port()) {
    port_ = *port;
    load_app();
    return;
  }
  std::weak_ptr<Launcher*> weak = self_;
  platform_.after(poll_interval, [weak, deadline] {
    if (auto self = weak.lock(); self && *self) (*self)->poll_for_server(deadline);
  });
}

void Launcher::load_app() {
  if (port_ >= 1 && port_ <= 65535) platform_.show_address(server_origin(port_) + "/");
}

void Launcher::stop_server() {
  if (!owns_server_ || server_ <= 0) return;
  if (watch_ != 0) platform_.unwatch_child(watch_);
  watch_ = 0;
  ::kill(server_, SIGTERM);
  owns_server_ = false;
  server_ = -1;
  std::error_code error;
  fs::remove(paths_.port_file, error);
}

void Launcher::will_terminate() { stop_server(); }

bool Launcher::decide_navigation(const std::string& address, NavigationKind kind, bool user_started) {
  NavigationVerdict verdict = desktop::decide_navigation(address, kind, user_started, port_);
  if (verdict.quit) platform_.terminate();
  if (verdict.open_log) open_log();
  if (verdict.open_outside) platform_.open_outside(address);
  return verdict.allow;
}

void Launcher::not_yet(const std::string& message) {
  platform_.note("notice: " + message);
  platform_.run_page_script(screens::notice_script(message));
}

void Launcher::receive_message(const std::string& handler, const std::optional<std::string>& body) {
  BridgeMessage message = read_bridge_message(handler, body);
  if (message.request == BridgeRequest::none) return;
  if (!bridge_may_act(platform_.main_view_address(), port_)) return;
  switch (message.request) {
    case BridgeRequest::quit: platform_.terminate(); break;
    case BridgeRequest::print: print_page(); break;
    case BridgeRequest::print_path:
      not_yet("Printing from the Quorva window is not available in this version yet, so nothing was printed.");
      break;
    case BridgeRequest::pdf_path:
      not_yet("Saving a PDF from the Quorva window is not available in this version yet, so nothing was saved.");
      break;
    case BridgeRequest::save_path:
      not_yet("Saving files from the Quorva window is not available in this version yet, so nothing was saved.");
      break;
    case BridgeRequest::open_books:
      not_yet("Opening other books from the Quorva window is not available in this version yet.");
      break;
    case BridgeRequest::none: break;
  }
}

void Launcher::print_page() {
  not_yet("Printing from the Quorva window is not available in this version yet, so nothing was printed.");
}

void Launcher::open_help() {
  if (port_ >= 1) platform_.show_address(server_origin(port_) + "/help");
}

void Launcher::reveal_books() { platform_.open_outside(paths_.support_dir.string()); }

void Launcher::open_log() { platform_.open_outside(paths_.log.string()); }

}  // namespace quorva::desktop
