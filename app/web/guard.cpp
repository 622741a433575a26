#include "web/guard.hpp"

#include "core/environment.hpp"
#include "core/network.hpp"
#include "core/text.hpp"
#include "services/access/audit_access/audit_access.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/roles/roles.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/pdf/pdf.hpp"
#include "web/request_context.hpp"

namespace quorva::web {

namespace {

bool starts_with(const std::string& path, std::string_view prefix) { return path.rfind(prefix, 0) == 0; }

bool starts_with_any(const std::string& path, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    if (starts_with(path, prefix)) return true;
  }
  return false;
}

// "/audit/packs/{digits}/verify": verifying a pack only reads the books.
bool is_pack_verification(const std::string& path) {
  constexpr std::string_view prefix = "/audit/packs/";
  constexpr std::string_view suffix = "/verify";
  if (!starts_with(path, prefix) || path.size() <= prefix.size() + suffix.size()) return false;
  if (path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  for (std::size_t i = prefix.size(); i < path.size() - suffix.size(); ++i) {
    if (path[i] < '0' || path[i] > '9') return false;
  }
  return true;
}

bool is_public_path(const std::string& path) {
  return starts_with_any(path, {"/static", "/login", "/favicon.ico", "/health"});
}

bool is_writing(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

Response refuse(int status, const std::string& detail) { return RequestContext::json({{"detail", detail}}, status); }

bool foreign_host(const Request& request) {
  const std::string host = host_name_of(request.header("Host"));
  if (host.empty()) return false;
  for (std::string_view local : {"localhost", "127.0.0.1", "::1", "[::1]"}) {
    if (host == local) return false;
  }
  if (auto allowed = env::get("QUORVA_ALLOWED_HOSTS")) {
    for (const std::string& item : text::split(*allowed, ',')) {
      std::string name = text::to_lower(text::trim(item));
      if (!name.empty() && name == host) return false;
    }
  }
  return true;
}

bool cross_site_write(const Request& request) {
  const std::string& method = request.method;
  if (method == "GET" || method == "HEAD" || method == "OPTIONS") return false;
  if (text::to_lower(request.header("Sec-Fetch-Site")) == "cross-site") return true;
  if (!request.has_header("Origin")) return false;
  const std::string origin = text::to_lower(request.header("Origin"));
  const std::string expected_end = "//" + text::to_lower(request.header("Host"));
  return origin.size() < expected_end.size() ||
         origin.compare(origin.size() - expected_end.size(), expected_end.size(), expected_end) != 0;
}

bool foreign_client(const Request& request) {
  if (env::is_one("QUORVA_ALLOW_REMOTE")) return false;
  const std::string& address = request.remote_addr;
  return network::is_ip_address(address) && !network::is_loopback_address(address);
}

std::string bearer_secret(const Request& request) {
  const std::string header = request.header("Authorization");
  if (!text::starts_with_ci(header, "bearer ")) return {};
  return text::trim(header.substr(7));
}

// The path for "/login?next=": percent-encoded so it survives the query, slashes kept.
std::string next_parameter(const std::string& path) { return text::replace_all(url_encode(path), "%2F", "/"); }

Response sign_in_redirect(const Request& request) {
  return RequestContext::redirect("/login?next=" + next_parameter(request.path));
}

const std::string expired_cookie = std::string(auth::session_cookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax";

}  // namespace

std::string host_name_of(const std::string& host_header) {
  std::string host = text::to_lower(text::trim(host_header));
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  std::size_t colon = host.find(':');
  return colon == std::string::npos ? host : host.substr(0, colon);
}

std::optional<Response> guard_request(db::ConnectionPool& pool, Request& request) {
  // 1. Only this computer, and never a write started by another site.
  if (foreign_host(request) || cross_site_write(request) || foreign_client(request)) {
    return refuse(403, "Quorva only accepts requests from this computer.");
  }
  // 2-3. Public paths need nobody.
  request.signed_in = false;
  request.token_label.clear();
  if (is_public_path(request.path)) {
    request.role = "guest";
    request.username = "guest";
    request.read_only = false;
    return std::nullopt;
  }

  db::UnitOfWork unit(pool);  // closed before the handler runs
  // 4-6. An audit key, a session, or the owner by default.
  const std::string secret = bearer_secret(request);
  std::optional<audit_access::AuditKey> key;
  if (!secret.empty() && starts_with(request.path, "/api/audit")) {
    key = audit_access::check_key(unit, secret);
    if (!key) {
      audit_access::log_access(unit, {"(refused)", "", request.method, request.path, request.raw_query, 0, 401});
      return refuse(401,
                    "That audit key is not valid, or it has been revoked. Ask the owner of the books for a new one.");
    }
  }
  std::string role;
  if (key) {
    role = "auditor";
    request.token_label = key->label;
    request.signed_in = true;
  } else if (!secret.empty()) {
    return refuse(403, "An audit key opens the audit API and nothing else.");
  } else if (auth::login_required(unit)) {
    auto session = auth::read_session_token(unit, request.cookie(auth::session_cookie));
    if (!session) {
      if (starts_with(request.path, "/api/")) return refuse(401, "Sign in first.");
      return sign_in_redirect(request);
    }
    role = (*session)["role"].get<std::string>();
    request.signed_in = true;
  } else {
    role = "owner";
  }

  // 7. A role switched off since it signed in loses its session.
  if (!key && role != "owner" && !auth::role_enabled(unit, role)) {
    Response response = sign_in_redirect(request);
    response.set_cookies.push_back(expired_cookie);
    return response;
  }

  // 8. Who is asking.
  request.username = key ? "key:" + key->label : role;
  request.role = role;
  request.read_only = roles::role_is_read_only(role);

  // 9-11. Keys and read-only roles never write; only the owner reaches the owner's screens.
  if (is_writing(request.method)) {
    if (key) {
      audit_access::log_access(unit, {key->label, role, request.method, request.path, request.raw_query, 0, 403});
      return refuse(403, "An audit key is read-only. Nothing can be changed with it.");
    }
    // Checking a pasted receipt or verifying a pack writes nothing, so read-only roles may do it.
    if (!roles::role_can(role, "write") &&
        !starts_with_any(request.path, {"/assistant/ask", "/assistant/explain", "/assistant/review", "/logout"}) &&
        request.path != "/audit/checkpoints/check" && !is_pack_verification(request.path)) {
      return RequestContext::redirect("/?readonly=1");
    }
  }
  if (starts_with_any(request.path, {"/settings", "/setup", "/updates", "/audit/keys"}) &&
      !roles::role_can(role, "settings")) {
    return RequestContext::redirect("/?restricted=1");
  }
  return std::nullopt;
}

void guard_response(db::ConnectionPool& pool, const Request& request, Response& response) {
  if (is_public_path(request.path)) return;
  if (!response.has_header("X-Frame-Options")) response.set_header("X-Frame-Options", "SAMEORIGIN");
  if (!response.has_header("X-Content-Type-Options")) response.set_header("X-Content-Type-Options", "nosniff");
  if (!response.has_header("Referrer-Policy")) response.set_header("Referrer-Policy", "same-origin");
  if (starts_with(request.path, "/api/audit") && response.status != 401 &&
      !(response.status == 403 && is_writing(request.method))) {
    try {
      db::UnitOfWork unit(pool);
      audit_access::log_access(
          unit, {request.token_label.empty() ? "(no key)" : request.token_label, request.role, request.method,
                 request.path, request.raw_query, request.audit_rows, response.status});
    } catch (const std::exception& error) {
      logs::error("quorva", std::string("audit access log: ") + error.what());
    }
  }
}

bool is_desktop_request(const Request& request) {
  return env::is_one("QUORVA_DESKTOP") || request.header("User-Agent").find("QuorvaDesktop") != std::string::npos;
}

bool can_save_pdf(const Request& request) { return is_desktop_request(request) || pdf::offered(); }

std::string role_label(const std::string& role) { return roles::role_label(role); }
bool role_can(const std::string& role, const std::string& capability) { return roles::role_can(role, capability); }

}  // namespace quorva::web
