#pragma once
// Test support: the real Quorva program in a child process on the virtual display the test runs
// under, with a home folder of its own (so its settings, cookies and default applications are the
// test's) and its trace lines on standard error.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorva::testing {

struct DesktopOptions {
  std::filesystem::path program;  // Quorva, or a copy of it beside a stand-in server
  std::filesystem::path data_dir;
  std::filesystem::path home;                      // HOME and the XDG folders; prepared by prepare_home
  std::map<std::string, std::string> environment;  // extra variables
};

// Makes `home` a home folder whose default application for web addresses, mail addresses,
// folders and text files only writes what it was asked to open into `home`/opened.txt.
void prepare_home(const std::filesystem::path& home);

class DesktopProcess {
 public:
  explicit DesktopProcess(DesktopOptions options);
  ~DesktopProcess();
  DesktopProcess(const DesktopProcess&) = delete;
  DesktopProcess& operator=(const DesktopProcess&) = delete;

  // Waits until a trace line contains `part`; returns that line, or nothing after the timeout or
  // when the program ended first.
  std::optional<std::string> wait_for_trace(const std::string& part, std::chrono::seconds timeout);
  std::string trace() const;
  // Waits for the program to end; its exit status (128 + signal when killed), or nothing.
  std::optional<int> wait_for_exit(std::chrono::seconds timeout);
  void send(int signal_number);
  pid_t pid() const { return pid_; }
  // The program's child processes named quorva-server.
  std::vector<pid_t> servers() const;

 private:
  DesktopOptions options_;
  std::filesystem::path trace_file_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// Whether the process has ended (gone, or a zombie) within the timeout.
bool ended_within(pid_t pid, std::chrono::seconds timeout);

// The port in a "loaded: http://127.0.0.1:PORT/..." trace line, 0 when there is none.
int port_in(const std::string& trace_line);

// Saves the virtual display as `name`.png in the artefacts folder; returns the file.
std::filesystem::path screenshot(const std::string& name);

std::string read_text(const std::filesystem::path& file);
std::size_t occurrences(const std::string& text, const std::string& part);

}  // namespace quorva::testing
