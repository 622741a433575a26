#pragma once
// The request guard: runs before every handler, decides the request's role and
// refuses what the role may not do.

#include <optional>
#include <string>

#include "db/connection_pool.hpp"
#include "web/http.hpp"

namespace quorva::web {

// Before the handler: sets the request's role state; a response means the
// request was refused or redirected and the handler must not run.
std::optional<Response> guard_request(db::ConnectionPool& pool, Request& request);

// After the handler: the headers every guarded response carries.
void guard_response(const Request& request, Response& response);

// Whether the request comes from the desktop application.
bool is_desktop_request(const Request& request);

// Whether the page may offer "Save as PDF".
bool can_save_pdf(const Request& request);

std::string role_label(const std::string& role);
bool role_can(const std::string& role, const std::string& capability);

}  // namespace quorva::web
