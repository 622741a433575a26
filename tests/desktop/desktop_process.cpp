#include "desktop_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace quorva::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

void prepare_home(const fs::path& home) {
  fs::create_directories(home / ".config");
  fs::create_directories(home / ".local/share/applications");
  const fs::path opener = home / "record-open";
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << (home / "opened.txt").string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
  std::ofstream(home / ".local/share/applications/quorva-test-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record\nExec=" << opener.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
         "inode/directory;text/plain;text/x-log;\n";
  std::ofstream list(home / ".config/mimeapps.list");
  list << "[Default Applications]\n";
  for (const char* type : {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                           "inode/directory", "text/plain", "text/x-log"}) {
    list << type << "=quorva-test-open.desktop\n";
  }
}

DesktopProcess::DesktopProcess(DesktopOptions options) : options_(std::move(options)) {
  trace_file_ = options_.home / ("trace-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".txt");
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string pair = *entry;
    std::size_t equals = pair.find('=');
    if (equals == std::string::npos || pair.rfind("QUORVA_", 0) == 0 || pair.rfind("XDG_", 0) == 0) continue;
    environment[pair.substr(0, equals)] = pair.substr(equals + 1);
  }
  environment["HOME"] = options_.home.string();
  environment["XDG_CONFIG_HOME"] = (options_.home / ".config").string();
  environment["XDG_DATA_HOME"] = (options_.home / ".local/share").string();
  environment["XDG_CACHE_HOME"] = (options_.home / ".cache").string();
  environment["QUORVA_DATA_DIR"] = options_.data_dir.string();
  environment["QUORVA_DESKTOP_TRACE"] = "1";
  environment["QUORVA_NO_UPDATE_CHECK"] = "1";
  environment["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1";
  environment["NO_AT_BRIDGE"] = "1";
  for (const auto& [name, value] : options_.environment) environment[name] = value;
  std::vector<std::string> pairs;
  for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);
  std::string program = options_.program.string();
  std::vector<char*> argv{program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, trace_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

DesktopProcess::~DesktopProcess() {
  if (pid_ > 0 && !exit_status_) {
    for (pid_t server : servers()) ::kill(server, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string DesktopProcess::trace() const { return read_text(trace_file_); }

std::optional<std::string> DesktopProcess::wait_for_trace(const std::string& part, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::istringstream lines(trace());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(part) != std::string::npos) return line;
    }
    if (std::chrono::steady_clock::now() > deadline || wait_for_exit(0s)) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

std::optional<int> DesktopProcess::wait_for_exit(std::chrono::seconds timeout) {
  if (exit_status_) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(50ms);
  }
}

void DesktopProcess::send(int signal_number) { ::kill(pid_, signal_number); }

std::vector<pid_t> DesktopProcess::servers() const {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid_) / "task", error)) {
    std::istringstream children(read_text(task.path() / "children"));
    for (pid_t child; children >> child;) {
      std::string name = read_text(fs::path("/proc") / std::to_string(child) / "comm");
      if (name == "quorva-server\n") found.push_back(child);
    }
  }
  return found;
}

bool ended_within(pid_t pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::string stat = read_text(fs::path("/proc") / std::to_string(pid) / "stat");
    std::size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

int port_in(const std::string& trace_line) {
  std::smatch match;
  if (!std::regex_search(trace_line, match, std::regex("http://127\\.0\\.0\\.1:([0-9]+)"))) return 0;
  return std::stoi(match[1]);
}

fs::path screenshot(const std::string& name) {
  fs::path folder = QUORVA_ARTEFACTS;
  fs::create_directories(folder);
  fs::path file = folder / (name + ".png");
  const std::string command = std::string("'") + QUORVA_SCREENSHOT_TOOL + "' '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return file;
}

}  // namespace quorva::testing
