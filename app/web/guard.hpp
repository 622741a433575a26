#pragma once
// The request guard: runs before every handler, refuses requests from other
// computers and cross-site writes, decides the request's role (session cookie
// or audit key) and keeps each role to what it may do.

#include <optional>
#include <string>

#include "db/connection_pool.hpp"
#include "web/http.hpp"

namespace quorva::web {

// Before the handler: sets the request's role state; a response means the
// request was refused or redirected and the handler must not run.
std::optional<Response> guard_request(db::ConnectionPool& pool, Request& request);

// After the handler (or a refusal): the security headers, and the audit API access log.
void guard_response(db::ConnectionPool& pool, const Request& request, Response& response);

// Whether the request comes from the desktop application.
bool is_desktop_request(const Request& request);

// Whether the page may offer "Save as PDF".
bool can_save_pdf(const Request& request);

std::string role_label(const std::string& role);
bool role_can(const std::string& role, const std::string& capability);

// The host name of a Host header: the part before the port, a bracketed IPv6 address whole, lower-cased.
std::string host_name_of(const std::string& host_header);

}  // namespace quorva::web
