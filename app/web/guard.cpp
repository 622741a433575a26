#include "web/guard.hpp"

#include "core/environment.hpp"
#include "services/roles.hpp"

namespace quorva::web {

namespace {
bool starts_with(const std::string& path, std::string_view prefix) { return path.rfind(prefix, 0) == 0; }

bool is_public_path(const std::string& path) {
  for (std::string_view prefix : {"/static", "/login", "/favicon.ico", "/health"}) {
    if (starts_with(path, prefix)) return true;
  }
  return false;
}
}  // namespace

std::optional<Response> guard_request(db::ConnectionPool& /*pool*/, Request& request) {
  request.signed_in = false;
  request.token_label.clear();
  if (is_public_path(request.path)) {
    request.role = "guest";
    request.username = "guest";
    request.read_only = false;
    return std::nullopt;
  }
  request.role = "owner";
  request.username = "owner";
  request.read_only = roles::role_is_read_only(request.role);
  return std::nullopt;
}

void guard_response(const Request& request, Response& response) {
  if (is_public_path(request.path)) return;
  if (!response.has_header("X-Frame-Options")) response.set_header("X-Frame-Options", "SAMEORIGIN");
  if (!response.has_header("X-Content-Type-Options")) response.set_header("X-Content-Type-Options", "nosniff");
  if (!response.has_header("Referrer-Policy")) response.set_header("Referrer-Policy", "same-origin");
}

bool is_desktop_request(const Request& request) {
  return env::is_one("QUORVA_DESKTOP") || request.header("User-Agent").find("QuorvaDesktop") != std::string::npos;
}

bool can_save_pdf(const Request& request) {
  // The server's own PDF renderer arrives with the documents; until then only the desktop app makes PDFs.
  return is_desktop_request(request);
}

std::string role_label(const std::string& role) { return roles::role_label(role); }
bool role_can(const std::string& role, const std::string& capability) { return roles::role_can(role, capability); }

}  // namespace quorva::web
