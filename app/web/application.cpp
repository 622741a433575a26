#include "web/application.hpp"

#include <stdexcept>

#include "core/data_lock.hpp"
#include "core/environment.hpp"
#include "core/user_error.hpp"
#include "routes/registry.hpp"
#include "services/frame/backup/backup.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/pdf/pdf.hpp"
#include "services/practice/updates/updates.hpp"
#include "web/error_pages.hpp"
#include "web/flash.hpp"
#include "web/guard.hpp"
#include "web/request_context.hpp"

namespace quorva::web {

Application::Application(const Locations& locations)
    : locations_(locations),
      pool_(std::make_unique<db::ConnectionPool>(locations.database_location)),
      renderer_(std::make_unique<Renderer>(locations.templates_dir(), locations.static_dir(), *pool_)) {
  routes::register_all(router_);
}

Application::~Application() = default;

void Application::start_up() {
  logs::configure(logs::LogSettings{locations_.log_file, locations_.data_dir, locations_.database_file,
                                    !locations_.development_run, env::is_one("QUORVA_DESKTOP")});
  ensure_directories(locations_);
  if (auto adopted = adopt_legacy_database(locations_)) {
    logs::info("quorva", "Adopted the older database as " + adopted->string());
  }
  if (!data_lock::acquire(locations_.data_dir)) {
    throw std::runtime_error(
        "Another Quorva is already open on these books. Close the other window before opening them again.");
  }
  migrations::run_migrations(*pool_);
  try {
    backup::daily_backup(*pool_, locations_);
  } catch (...) {}  // a failed backup never stops start-up
  if (on_started) on_started();
  // Asks the feed 20 s from now and then daily (not when QUORVA_NO_UPDATE_CHECK is "1").
  updates::start_background_check(*pool_, [this] {
    if (exit_hook) exit_hook();
  });
}

void Application::shut_down() {
  std::call_once(shut_down_once_, [this] {
    updates::stop_background_check();  // before the pool it reads closes
    pool_->close_all();
    pdf::stop_renderer();
    data_lock::release();
  });
}

Response Application::handle(Request& request) {
  if (std::optional<Response> refused = admit(request)) return std::move(*refused);
  return handle_admitted(request);
}

std::optional<Response> Application::admit(Request& request) {
  flash::read(request);
  std::optional<Response> refused;
  try {
    refused = guard_request(*pool_, request);
  } catch (...) {
    refused = error_response(*this, request, std::current_exception());
  }
  if (refused) finish(request, *refused);
  return refused;
}

Response Application::handle_admitted(Request& request) {
  Response response;
  try {
    response = dispatch(request);
  } catch (...) {
    response = error_response(*this, request, std::current_exception());
  }
  finish(request, response);
  return response;
}

void Application::finish(Request& request, Response& response) {
  guard_response(*pool_, request, response);
  flash::write(request, response);
}

Response Application::dispatch(Request& request) {
  try {
    Router::Match match = router_.match(request.method, request.path);
    request.path_params = std::move(match.params);
    RequestContext context(*this, request);
    try {
      return (*match.handler)(context);
    } catch (const UserError& refused) {
      // Nothing a refused action wrote is kept; the user goes back with the reason.
      context.discard_unit();
      std::string back = refused.location();
      if (back.empty()) back = context.failure_return_path();
      if (back.empty()) throw;  // a page, not a form: error_response shows the sentence
      return RequestContext::redirect(std::move(back), refused.what(), "error");
    }
  } catch (...) {
    return error_response(*this, request, std::current_exception());
  }
}

}  // namespace quorva::web
