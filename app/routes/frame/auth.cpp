// Signing in and out.

#include <nlohmann/json.hpp>

#include "routes/registry.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/roles/roles.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

json sign_in_options(db::UnitOfWork& unit) {
  json options = json::array();
  for (const std::string& name : auth::enabled_roles(unit)) {
    const roles::Role* role = roles::find_role(name);
    options.push_back({{"role", name},
                       {"label", role->label},
                       {"summary", role->summary},
                       {"read_only", roles::role_is_read_only(name)}});
  }
  return options;
}

std::string return_address(const std::string& value) {
  std::string address = web::safe_local_path(value);
  return address.empty() ? "/" : address;
}

web::Response login_page(RequestContext& context, const std::string& next_url, const std::string& role,
                         const std::string& error, int status) {
  json values = {{"next_url", next_url}, {"roles", sign_in_options(context.unit())}, {"selected_role", role}};
  if (!error.empty()) values["error"] = error;
  return context.render("auth/login.html", std::move(values), status);
}

const char* const wrong_password = "That password did not match. Try again.";

}  // namespace

void register_auth(web::Router& router) {
  router.get("/login", [](RequestContext& context) {
    if (!auth::login_required(context.unit())) return RequestContext::redirect("/");
    return login_page(context, return_address(context.request.query_value("next", "/")), "owner", "", 200);
  });

  router.post("/login", [](RequestContext& context) {
    const std::string password = context.request.require_form("password");
    std::string role = context.request.form_value("role", "owner");
    if (!roles::find_role(role)) role = "owner";
    const std::string next_url = return_address(context.request.form_value("next_url", "/"));
    db::UnitOfWork& unit = context.unit();

    if (role != "owner" && !auth::role_enabled(unit, role)) {
      return login_page(context, next_url, role,
                        roles::role_label(role) + " access is switched off. Ask the owner to turn it on.", 403);
    }
    auto& throttle = auth::SignInThrottle::shared();
    // While a role is being guessed at, tries are refused unchecked with the same answer as a
    // wrong password; only the tries it admits are checked, and only those count.
    if (!throttle.admit(role) || !auth::check_credentials(unit, role, password)) {
      return login_page(context, next_url, role, wrong_password, 401);
    }
    throttle.record_success(role);
    write_lock::Guard guard(unit);  // the first session ever signed stores the key that signs them
    web::Response response = RequestContext::redirect(next_url, "Signed in as " + roles::role_label(role) + ".");
    response.set_cookies.push_back(std::string(auth::session_cookie) + "=" + auth::create_session_token(unit, role) +
                                   "; Max-Age=" + std::to_string(auth::session_lifetime_seconds) +
                                   "; Path=/; HttpOnly; SameSite=Lax");
    return response;
  });

  router.get("/logout", [](RequestContext& context) {
    const std::string cookie = context.request.cookie(auth::session_cookie);
    write_lock::Guard guard(context.unit());
    auth::revoke_session(context.unit(), cookie);
    web::Response response = RequestContext::redirect("/", "Signed out.");
    response.set_cookies.push_back(std::string(auth::session_cookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax");
    return response;
  });
}

}  // namespace quorva::routes
