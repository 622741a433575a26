// The two routes the desktop program uses: whether a page runs inside it, and stopping the server
// when the user quits from a page.

#include <nlohmann/json.hpp>

#include "core/environment.hpp"
#include "core/identity.hpp"
#include "routes/registry.hpp"
#include "web/application.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// Desktop mode is read at each call: the desktop program sets it in the server's environment.
bool desktop_mode() { return env::is_one("QUORVA_DESKTOP"); }

}  // namespace

void register_desktop(web::Router& router) {
  router.get("/api/status", [](RequestContext& context) {
    const bool desktop = desktop_mode();
    // The members in a fixed order, for scripts that read the answer as text.
    nlohmann::ordered_json status;
    status["app"] = std::string(identity::product_name);
    status["version"] = std::string(identity::version);
    status["desktop"] = desktop;
    status["data_dir"] = context.app.locations().data_dir.string();
    status["can_quit"] = desktop && static_cast<bool>(context.app.exit_hook);
    return RequestContext::text(status.dump(), "application/json");
  });

  // Only the program's own page scripts send the confirmation header, so another web page in the
  // user's browser cannot stop the server by posting here.
  router.post("/api/quit", [](RequestContext& context) {
    if (!desktop_mode()) return RequestContext::json({{"detail", "Quorva is not running as a desktop app."}}, 403);
    if (context.request.header("x-quorva") != "quit") {
      return RequestContext::json({{"detail", "Missing confirmation header."}}, 403);
    }
    if (!context.app.exit_hook) return RequestContext::json({{"detail", "Nothing to stop."}}, 409);
    // The hook only asks the server to stop: this answer is still sent while it winds down.
    context.app.exit_hook();
    return RequestContext::json({{"stopping", true}});
  });
}

}  // namespace quorva::routes
