#pragma once
// The HTTP server around the application: listens on the loopback interface,
// turns each HTTP request into a Request for Application::handle, and stops gracefully.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "web/application.hpp"

namespace quorva::web {

class ConnectionServer;

struct ServerSettings {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string log_level = "warning";  // "info" or "debug" also log one line per request
  // Connections served at once. A slow client holds one worker until its deadline, so there are
  // far more workers than cores; connections beyond them wait their turn in a queue.
  std::size_t workers = 64;
  // The whole of a request's header and body must arrive within this; a client that sends
  // slower loses its connection, so a trickle of bytes cannot hold a worker for long.
  std::chrono::milliseconds request_deadline{15000};
};

class HttpServer {
 public:
  HttpServer(Application& app, ServerSettings settings);
  ~HttpServer();

  // Runs the start-up steps, binds the port and serves until `stop`. Returns false
  // when start-up or binding failed (the failure is logged and written to standard error).
  bool run();

  // Stops accepting connections and lets requests in progress finish. Safe to call more than once, from any thread.
  void stop();

  // True once the start-up steps are done and the listening socket is open.
  bool ready() const;

  // The same fact as a flag that outlives the server, for threads that watch it.
  std::shared_ptr<const std::atomic<bool>> ready_flag() const { return ready_; }

  // Called by run() on its own thread once the socket listens, before the first connection is
  // accepted (connections wait in the socket's queue meanwhile), however long start-up took.
  // Set before run().
  std::function<void()> on_listening;

 private:
  void install_handlers();

  Application& app_;
  ServerSettings settings_;
  std::unique_ptr<ConnectionServer> server_;
  std::shared_ptr<std::atomic<bool>> ready_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> bound_{false};     // the socket exists (set after it is made)
  std::atomic<bool> finished_{false};  // run() will not start the loop, or has left it
};

// Largest request body accepted (bank statements and restored books included).
inline constexpr std::size_t max_request_body = 32 * 1024 * 1024;

}  // namespace quorva::web
