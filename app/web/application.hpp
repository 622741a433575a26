#pragma once
// The assembled application: its services, its routes and the request
// pipeline (flash layer, request guard, handler, error pages).

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/paths.hpp"
#include "db/connection_pool.hpp"
#include "web/http.hpp"
#include "web/renderer.hpp"
#include "web/router.hpp"

namespace quorva::web {

class Application {
 public:
  // Assembles the application: opens no database yet, but loads and parses every template.
  explicit Application(const Locations& locations);
  ~Application();

  // The start-up steps, in order, before the first request. Throws when start-up must fail.
  void start_up();
  // Closes every pooled connection and releases the data-folder lock.
  void shut_down();

  // Runs one request through the layers and returns its response: `admit`, then `handle_admitted`.
  Response handle(Request& request);

  // The flash layer and the request guard, which need no body: the finished response when the
  // request is refused or redirected (its body must then never be read), nothing when it may go on.
  std::optional<Response> admit(Request& request);

  // The rest of a request that `admit` let through (its body read by now): the route, then
  // the guard's headers and the flash layer on the way out.
  Response handle_admitted(Request& request);

  // Asks the server to stop gracefully; set while the server runs under main.
  std::function<void()> exit_hook;

  // Runs once the start-up steps are done (the log is open by then).
  std::function<void()> on_started;

  const Locations& locations() const { return locations_; }
  db::ConnectionPool& pool() { return *pool_; }
  Renderer& renderer() { return *renderer_; }
  Router& router() { return router_; }

 private:
  Response dispatch(Request& request);
  void finish(Request& request, Response& response);

  Locations locations_;
  std::unique_ptr<db::ConnectionPool> pool_;
  std::unique_ptr<Renderer> renderer_;
  Router router_;
  std::once_flag shut_down_once_;
};

}  // namespace quorva::web
