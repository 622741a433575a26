// The home page. The key figures and the setup checklist join it with the ledger.

#include <nlohmann/json.hpp>

#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using web::RequestContext;

void register_dashboard(web::Router& router) {
  router.get("/", [](RequestContext& context) {
    db::UnitOfWork& unit = context.unit();
    nlohmann::json values = {{"setup_complete", settings::is_setup_complete(unit)},
                             {"gst_registered", settings::is_gst_registered(unit)}};
    return context.render("dashboard.html", std::move(values));
  });
}

}  // namespace quorva::routes
