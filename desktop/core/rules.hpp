#pragma once
// The desktop program's decisions as plain functions of their inputs: reading the port file and
// the health answer, the server's environment, which addresses stay in the window, and what a
// page's bridge message asks for. Nothing here touches a window, a process or the disk.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorva::desktop {

// The loopback address of the server on `port`: "http://127.0.0.1:" and the decimal port.
std::string server_origin(long long port);

// The port in a port file's text: white space and line ends around it are dropped, and what is
// left must be a decimal integer with at most one leading "+" or "-" that fits 64 bits. Empty or
// anything else is no port.
std::optional<long long> parse_port_file(std::string_view text);

// The version in an answer from /health: only a 200 with a body that is a JSON object whose
// "version" member is a string counts.
std::optional<std::string> version_from_health(int status, std::string_view body);

// The line written to the log when the port file leads to a server of another version.
std::string other_version_line(std::string_view own_version, std::string_view their_version, long long port);

// The environment the server is started with: `own` with the desktop's variables set.
std::map<std::string, std::string> server_environment(std::map<std::string, std::string> own,
                                                      const std::string& data_dir, const std::string& port_file);

// The user agent of the main web view, ending in "QuorvaDesktop/" and the version ("1" when the
// version is empty).
std::string user_agent(std::string_view version);

// Whether `address` is exactly the server on `port`: scheme http, host 127.0.0.1, that port, no
// user name or password. Compared as a parsed address, never as a text prefix.
bool is_server_address(std::string_view address, long long port);

// How a navigation came about, as far as the decision cares.
enum class NavigationKind { link, form, redirect, other };

struct NavigationVerdict {
  bool allow = false;         // load it in the view; otherwise cancel it
  bool open_outside = false;  // hand the address to the user's default application
  bool quit = false;          // quorva://quit
  bool open_log = false;      // quorva://log
};

// What to do with a navigation of the main view to `address`. The server's own pages and blank
// pages load in the view; quorva:// addresses act and never load; any other address is cancelled
// and, when the user started it (a link, a form, a redirect, or with a user gesture) and it is
// http, https or mailto, opened outside; a script's own navigation elsewhere is only cancelled. `server_port` is 0 while no server is known.
NavigationVerdict decide_navigation(std::string_view address, NavigationKind kind, bool user_started,
                                    long long server_port);

// Whether a frame's document from `address` may load inside a page: only the server's own.
bool frame_allowed(std::string_view address, long long server_port);

// What a page asks for through the "quorva" message handler.
enum class BridgeRequest { none, print, quit, print_path, pdf_path, save_path, open_books };

struct BridgeMessage {
  BridgeRequest request = BridgeRequest::none;
  std::string argument;  // the path or folder after the prefix, unchanged
};

// Reads a message: `body` is nothing when the posted value was not text. Exact, case-sensitive
// texts "print" and "quit", then the prefixes "print:", "pdf:", "save:", "books:" in that order.
BridgeMessage read_bridge_message(std::string_view handler, const std::optional<std::string>& body);

// The bridge acts only for a page of its own server: the main view's address must be the server's.
bool bridge_may_act(std::string_view main_view_address, long long server_port);

// The script run in every main-frame document before the page's own: window.print posts "print".
std::string_view bridge_script();

}  // namespace quorva::desktop
