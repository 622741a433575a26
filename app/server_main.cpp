#include "server_main.hpp"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/data_lock.hpp"
#include "core/environment.hpp"
#include "core/identity.hpp"
#include "core/network.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "services/frame/logs/logs.hpp"
#include "web/application.hpp"
#include "web/http_server.hpp"

extern char** environ;

namespace quorva {
namespace {

using namespace std::chrono_literals;

struct Options {
  std::string host;
  int port = 0;
  std::string port_file;
  bool open_browser = false;
  std::string log_level;
};

std::string usage_line() {
  return "usage: Quorva [-h] [--host HOST] [--port PORT] [--port-file PATH] [--open] [--log-level LEVEL] [--version]";
}

void print_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

// Writes the port as soon as the server listens: digits only, no line end, rewritten in place.
// A port that cannot be written is said on standard error and in the log, since whoever waits
// for the file would otherwise wait in vain.
void publish_port(const std::filesystem::path& file, int port) {
  std::error_code error;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << port;
  out.close();
  if (!out) {
    const std::string why = error ? error.message() : std::string(std::strerror(errno));
    const std::string said = "could not write the port to " + file.string() + " (" + why + ")";
    std::cerr << "Quorva " << said << std::endl;
    logs::error("quorva", said);
  }
}

// Opens the default browser once the address answers (or after 40 seconds).
void open_browser_when_up(std::string host, int port, std::string address) {
  std::thread([host = std::move(host), port, address = std::move(address)] {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
      httplib::Client client(host, port);
      client.set_connection_timeout(1, 0);
      client.set_read_timeout(1, 0);
      client.set_follow_location(true);
      if (auto answer = client.Get("/")) break;
      std::this_thread::sleep_for(300ms);
    }
    // The address goes to the opener as one argument; no shell sees it.
    const char* argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
      int status = 0;
      waitpid(child, &status, 0);
    }
  }).detach();
}

// The running server, for the signal thread; cleared before the server goes away.
std::atomic<web::HttpServer*> running_server{nullptr};

// Stops the server on Ctrl+C or SIGTERM. The signals are blocked in every
// thread and taken here, so stopping runs as ordinary code, not in a handler.
void stop_on_signals(const sigset_t& signals) {
  std::thread([signals] {
    while (true) {
      int received = 0;
      if (sigwait(&signals, &received) != 0) continue;
      if (web::HttpServer* server = running_server.load()) server->stop();
    }
  }).detach();
}

}  // namespace

int server_main(int argc, char** argv) {
  Options options;
  options.host = env::get("QUORVA_HOST").value_or("127.0.0.1");
  options.port_file = env::get("QUORVA_PORT_FILE").value_or("");
  options.log_level = env::get("QUORVA_LOG_LEVEL").value_or("warning");
  if (auto port = env::get("QUORVA_PORT")) {
    long long value = 0;
    std::string trimmed = text::trim(*port);
    if (trimmed.empty()) {
      options.port = 0;
    } else if (text::parse_whole_number(trimmed, value) && value >= 0 && value <= 65535) {
      options.port = static_cast<int>(value);
    } else {
      std::cerr << "Quorva: QUORVA_PORT must be a whole number, not \"" << *port << "\"" << std::endl;
      return 2;
    }
  }

  CLI::App cli{std::string(identity::tagline), "Quorva"};
  bool show_version = false;
  cli.add_option("--host", options.host, "address to listen on")->option_text("HOST");
  cli.add_option("--port", options.port, "port to listen on; 0 picks a free port")->option_text("PORT");
  cli.add_option("--port-file", options.port_file, "where to write the port once the server is ready")
      ->option_text("PATH");
  cli.add_flag("--open", options.open_browser, "open a browser once the server is up");
  cli.add_option("--log-level", options.log_level, "warning (default), info to also log every request, or debug")
      ->option_text("LEVEL");
  cli.add_flag("--version", show_version, "print the version and exit");
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << cli.help();
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << usage_line() << "\nQuorva: error: " << error.what() << std::endl;
    return 2;
  }
  if (show_version) {
    print_line(std::string(identity::product_name) + " " + std::string(identity::version));
    return 0;
  }

  // Signals are taken by a thread of their own; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const Locations& locations = Locations::current();
  ensure_directories(locations);

  if (options.port == 0) {
    try {
      options.port = network::pick_free_port(options.host);
    } catch (const std::exception& error) {
      std::cerr << "Quorva: " << error.what() << std::endl;
      return 1;
    }
  }
  const std::string address = "http://" + options.host + ":" + std::to_string(options.port);
  std::string remote_warning;

  try {
    if (!data_lock::acquire(locations.data_dir)) {
      std::cerr << "Quorva is already open on these books.\n"
                   "Close the other window before opening them again, so two copies cannot write to the same "
                   "database."
                << std::endl;
      return 1;
    }
  } catch (const data_lock::FolderNotWritable& unwritable) {
    std::cerr << unwritable.what()
              << "\nCheck that the disk is connected and that the folder can be written to, then open Quorva again."
              << std::endl;
    return 1;
  }

  std::unique_ptr<web::Application> app;
  try {
    app = std::make_unique<web::Application>(locations);
  } catch (const std::exception& error) {
    std::cerr << "Quorva could not load its pages: " << error.what() << std::endl;
    data_lock::release();
    print_line("");
    print_line("Quorva stopped. Your books are safe.");
    return 1;
  }

  if (options.open_browser) open_browser_when_up(options.host, options.port, address);

  print_line(std::string(identity::product_name) + " " + std::string(identity::version) + " - " +
             std::string(identity::tagline));
  print_line("Running at " + address + "   (press Ctrl+C to stop)");
  if (env::is_one("QUORVA_ALLOW_REMOTE")) {
    // Other computers may connect, and nothing here encrypts the connection.
    const std::string warning =
        "Warning: QUORVA_ALLOW_REMOTE is on, so other computers can reach these books. "
        "Passwords and figures cross the network unencrypted.";
    print_line(warning);
    remote_warning = warning;
  }

  web::HttpServer server(*app, web::ServerSettings{options.host, options.port, options.log_level});
  app->exit_hook = [&server] { server.stop(); };
  running_server = &server;
  stop_on_signals(signals);
  if (!options.port_file.empty()) {
    server.on_listening = [file = env::expand_home(options.port_file), port = options.port] {
      publish_port(file, port);
    };
  }

  if (!remote_warning.empty()) app->on_started = [remote_warning] { logs::warning("quorva", remote_warning); };
  bool started = server.run();
  running_server = nullptr;

  app->shut_down();
  data_lock::release();
  print_line("");
  print_line("Quorva stopped. Your books are safe.");
  return started ? 0 : 1;
}

}  // namespace quorva
