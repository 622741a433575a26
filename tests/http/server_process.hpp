#pragma once
// Test support: the real quorva-server in a child process on a fresh data
// folder and a free loopback port, and a small browser that keeps cookies.

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::testing {

// A temporary folder removed with everything in it when the test ends.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

struct ServerOptions {
  ServerOptions(std::filesystem::path data_dir, std::vector<std::string> arguments = {},
                std::map<std::string, std::string> environment = {}, bool use_port_file = true)
      : data_dir(std::move(data_dir)),
        arguments(std::move(arguments)),
        environment(std::move(environment)),
        use_port_file(use_port_file) {}
  std::filesystem::path data_dir;
  std::vector<std::string> arguments;              // extra command-line arguments
  std::map<std::string, std::string> environment;  // extra or overriding variables ("" value unsets)
  bool use_port_file = true;                       // pass QUORVA_PORT_FILE and wait for it
  bool finish_setup = true;  // once ready, POST /setup/finish so "/" shows the overview, not the wizard
};

// Whether the server's memory figures mean anything in this build: under the address or thread
// sanitizer every allocation carries shadow memory and a quarantine, so the tests that bound the
// server's peak check it only in the plain build (the rest of each test runs in every build).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool memory_figures_hold = false;
#else
inline constexpr bool memory_figures_hold = true;
#endif

class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits for the port file (up to 20 s); false when the process ended or the time ran out.
  bool wait_until_ready();
  // Sends SIGTERM and waits; returns the exit status (128 + signal when killed).
  int stop();
  // Sends SIGKILL, as a power cut would, and waits for the process to end.
  void kill_now();
  // Waits for the process to end by itself; nothing when it is still running after the timeout.
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  bool running();

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // A figure from the process's /proc status in KiB ("VmRSS", "VmHWM" ...); -1 when unreadable.
  long memory_kib(const std::string& field) const;
  std::filesystem::path port_file() const { return port_file_; }
  std::string output() const;        // everything written to standard output so far
  std::string error_output() const;  // everything written to standard error so far

 private:
  ServerOptions options_;
  std::filesystem::path port_file_;
  std::filesystem::path stdout_file_;
  std::filesystem::path stderr_file_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::optional<int> exit_status_;
};

// A result with the bits tests look at.
struct Page {
  int status = 0;
  std::string body;
  httplib::Headers headers;
  std::string header(const std::string& name) const;
  std::vector<std::string> headers_named(const std::string& name) const;
};

// An HTTP client that keeps cookies like a browser (no redirects followed unless asked).
class Browser {
 public:
  explicit Browser(int port);
  Page get(const std::string& target, const httplib::Headers& headers = {});
  Page post(const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields,
            const httplib::Headers& headers = {});
  Page post_body(const std::string& target, const std::string& body, const std::string& content_type,
                 const httplib::Headers& headers = {});
  // Follows a 303/302 answer with a GET of its Location.
  Page follow(const Page& redirect);
  std::map<std::string, std::string> cookies;

 private:
  httplib::Headers with_cookies(httplib::Headers headers) const;
  Page record(const httplib::Result& result);
  int port_;
};

// A plain loopback connection, for requests no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // Sends all of `bytes`; false once the connection refuses more.
  bool send(std::string_view bytes);

  // Stops sending: the server reads the end of the stream, as when a client goes away, but
  // can still answer on this connection.
  void stop_sending();

  // Everything the server sends until it closes the connection (or the wait runs out).
  std::string read_answer(std::chrono::seconds wait = std::chrono::seconds(60));

  // Whether the server has closed the connection (it reads as ended or reset). Does not wait;
  // whatever the server sent before is read and thrown away.
  bool closed_by_server();

  void close();

 private:
  int socket_;
  bool connected_ = false;
};

// The status of an answer read off a RawConnection; 0 when there is none.
int status_of(const std::string& answer);

// The server binary under test.
std::string server_binary();

// The flash message a page shows: its level ("error", "warning", "success"; empty when none)
// and its text.
struct PageFlash {
  std::string level;
  std::string message;
};
PageFlash flash_on(const Page& page);

}  // namespace quorva::testing
