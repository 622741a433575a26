#pragma once
// The desktop program's life around its server: where the books are, finding a server to reuse
// or starting one, waiting for it, stopping it, and what the page bridge and navigation lead to.
// Everything runs on the main thread; what it needs of the windowing platform is `Platform`.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "rules.hpp"

namespace quorva::desktop {

// Fixed locations, worked out once at start.
struct Paths {
  std::filesystem::path support_dir;    // the data folder handed to the server
  std::filesystem::path log;            // quorva.log: the program's own notes and the server's log
  std::filesystem::path server_output;  // the server's standard output and error (appended)
  std::filesystem::path port_file;      // .port
  std::filesystem::path server;         // quorva-server beside this program
  std::string version;                  // this program's version

  // QUORVA_DATA_DIR when set and not empty (a leading "~" is the home folder), else ~/.quorva,
  // where the server keeps its books when nobody says otherwise. `program_dir` holds this program.
  static Paths from(const std::map<std::string, std::string>& environment, const std::filesystem::path& program_dir,
                    std::string version);
};

// What the launcher needs from the windowing platform. Every call is made on the main thread,
// and every callback handed over must be called there.
class Platform {
 public:
  virtual ~Platform() = default;
  // Shows a page the program drew itself (no base address).
  virtual void show_html(const std::string& html, const std::string& what) = 0;
  // Loads an address in the main view with a 60-second request timeout.
  virtual void show_address(const std::string& address) = 0;
  // Runs `step` on the main thread after `delay`, unless the launcher is gone by then.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;
  // Calls `ended` on the main thread when the child process `pid` ends; returns a watch id.
  virtual unsigned watch_child(pid_t pid, std::function<void()> ended) = 0;
  virtual void unwatch_child(unsigned watch) = 0;
  // Asks the program to quit through its normal path (which calls Launcher::will_terminate).
  virtual void terminate() = 0;
  // From now on SIGTERM and SIGINT quit through `terminate`, on the main thread.
  virtual void watch_for_signals() = 0;
  // Opens an address, a folder or a file with the user's default application for it.
  virtual void open_outside(const std::string& address) = 0;
  // Runs a script in the page the main view shows.
  virtual void run_page_script(const std::string& script) = 0;
  // The address the main view shows now.
  virtual std::string main_view_address() = 0;
  // A note on what the program did, for whoever traces it; nothing by default.
  virtual void note(const std::string& /*line*/) {}
};

// Asks GET /health?only=version on the loopback port for the server's version, waiting at most 3 seconds
// (the request itself has 2). Nothing on any failure; a late answer is thrown away.
std::optional<std::string> ask_server_version(long long port);

// Appends `text` as it is to the file, creating it when missing; drops it when the file cannot
// be opened.
void append_to_file(const std::filesystem::path& file, const std::string& text);

class Launcher {
 public:
  Launcher(Platform& platform, Paths paths, std::map<std::string, std::string> environment);
  ~Launcher();

  // After the window is up: the loading page, then reuse a server or start one and wait for it.
  void did_finish_launching();
  // On the way out: stops a server this program started (never a reused one).
  void will_terminate();

  // A navigation of the main view; returns whether it may load.
  bool decide_navigation(const std::string& address, NavigationKind kind, bool user_started);
  // A page's message to the handler `handler`; `body` is nothing when it was not text.
  void receive_message(const std::string& handler, const std::optional<std::string>& body);

  // Menu actions.
  void print_page();
  void open_help();
  void reveal_books();
  void open_log();

  long long port() const { return port_; }
  bool owns_server() const { return owns_server_; }
  const Paths& paths() const { return paths_; }

 private:
  std::optional<long long> reusable_port();
  std::optional<long long> running_port();
  void start_server();
  void wait_for_server();
  void poll_for_server(std::chrono::system_clock::time_point deadline);
  void load_app();
  void stop_server();
  void server_ended();
  void not_yet(const std::string& message);

  Platform& platform_;
  Paths paths_;
  std::map<std::string, std::string> environment_;
  pid_t server_ = -1;
  unsigned watch_ = 0;
  long long port_ = 0;
  std::chrono::system_clock::time_point started_at_ = std::chrono::system_clock::now();
  bool owns_server_ = false;
  // Scheduled steps hold this weakly and do nothing once the launcher is gone.
  std::shared_ptr<Launcher*> self_;
};

}  // namespace quorva::desktop
