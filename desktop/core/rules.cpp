#include "rules.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorva::desktop {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The scheme of an address in lower case, or "" when it has none.
std::string scheme_of(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    if (!(std::isalnum(c) || (i > 0 && (c == '+' || c == '-' || c == '.')))) return {};
    if (i == 0 && !std::isalpha(c)) return {};
  }
  return lower(address.substr(0, colon));
}

// The authority of a "scheme://authority/..." address, or nothing without "//".
std::optional<std::string_view> authority_of(std::string_view address) {
  std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = address.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  return rest.substr(0, rest.find_first_of("/?#\\"));
}

// The host of a quorva: address in lower case ("quorva://quit" gives "quit").
std::string quorva_host(std::string_view address) {
  auto authority = authority_of(address);
  if (!authority) return {};
  std::string_view host = *authority;
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  return lower(host.substr(0, host.find(':')));
}

}  // namespace

std::string server_origin(long long port) { return "http://127.0.0.1:" + std::to_string(port); }

std::optional<long long> parse_port_file(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read with the sign, so the most negative 64-bit value still fits.
  std::string signed_text = (negative ? "-" : "") + std::string(digits);
  long long value = 0;
  auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> version_from_health(int status, std::string_view body) {
  if (status != 200 || body.empty()) return std::nullopt;
  nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::nullopt;
  auto version = answer.find("version");
  if (version == answer.end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

std::string other_version_line(std::string_view own_version, std::string_view their_version, long long port) {
  return "Quorva " + std::string(own_version) + " found a server for " + std::string(their_version) + " on port " +
         std::to_string(port) + "; starting this version's own server instead.\n";
}

std::map<std::string, std::string> server_environment(std::map<std::string, std::string> own,
                                                      const std::string& data_dir, const std::string& port_file) {
  // The server flushes every line it prints itself, so it needs no switch for unbuffered output.
  own["QUORVA_DESKTOP"] = "1";
  own["QUORVA_HOST"] = "127.0.0.1";
  own["QUORVA_PORT"] = "0";
  own["QUORVA_PORT_FILE"] = port_file;
  own["QUORVA_DATA_DIR"] = data_dir;
  return own;
}

std::string user_agent(std::string_view version) {
  return "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) QuorvaDesktop/" +
         (version.empty() ? std::string("1") : std::string(version));
}

bool is_server_address(std::string_view address, long long port) {
  if (port < 1 || scheme_of(address) != "http") return false;
  auto authority = authority_of(address);
  if (!authority) return false;
  // Exactly "127.0.0.1:" and the port's digits: a user name, a password, another host or an
  // empty port all fail here.
  const std::string_view host = "127.0.0.1:";
  if (authority->substr(0, host.size()) != host) return false;
  std::string_view digits = authority->substr(host.size());
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  long long value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value == port;
}

NavigationVerdict decide_navigation(std::string_view address, NavigationKind kind, bool user_started,
                                    long long server_port) {
  NavigationVerdict verdict;
  if (address.empty()) {
    verdict.allow = true;
    return verdict;
  }
  const std::string scheme = scheme_of(address);
  if (scheme == "quorva") {
    const std::string host = quorva_host(address);
    verdict.quit = host == "quit";
    verdict.open_log = host == "log";
    return verdict;
  }
  // The built-in pages are loaded as text without an address of their own.
  if (address == "about:blank" || is_server_address(address, server_port)) {
    verdict.allow = true;
    return verdict;
  }
  const bool started_by_user = user_started || kind != NavigationKind::other;
  verdict.open_outside = started_by_user && (scheme == "http" || scheme == "https" || scheme == "mailto");
  return verdict;
}

bool frame_allowed(std::string_view address, long long server_port) {
  return address == "about:blank" || address == "about:srcdoc" || is_server_address(address, server_port);
}

BridgeMessage read_bridge_message(std::string_view handler, const std::optional<std::string>& body) {
  if (handler != "quorva" || !body) return {};
  const std::string& text = *body;
  if (text == "print") return {BridgeRequest::print, {}};
  if (text == "quit") return {BridgeRequest::quit, {}};
  struct Prefix {
    std::string_view text;
    BridgeRequest request;
  };
  static constexpr Prefix prefixes[] = {{"print:", BridgeRequest::print_path},
                                        {"pdf:", BridgeRequest::pdf_path},
                                        {"save:", BridgeRequest::save_path},
                                        {"books:", BridgeRequest::open_books}};
  for (const Prefix& prefix : prefixes) {
    if (text.compare(0, prefix.text.size(), prefix.text) == 0) return {prefix.request, text.substr(prefix.text.size())};
  }
  return {};
}

bool bridge_may_act(std::string_view main_view_address, long long server_port) {
  return is_server_address(main_view_address, server_port);
}

std::string_view bridge_script() {
  return "(function () {\n"
         "  window.print = function () {\n"
         "    try { window.webkit.messageHandlers.quorva.postMessage(\"print\"); } catch (ignored) {}\n"
         "  };\n"
         "})();\n";
}

}  // namespace quorva::desktop
