#pragma once
// What a route handler works with: the request, the application's services,
// a unit of work for this request, and the ways to answer.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "db/unit_of_work.hpp"
#include "web/http.hpp"

namespace quorva::web {

class Application;

class RequestContext {
 public:
  RequestContext(Application& app, Request& request) : app(app), request(request) {}

  Application& app;
  Request& request;

  // This request's unit of work, opened on first use and closed (never committed) when the request ends.
  db::UnitOfWork& unit();

  // Where a refused action (a UserError thrown by the handler) sends the user, with the message as
  // an error flash. Set it before the work when "back" is not simply the page the form came from.
  void return_on_failure(std::string path) { failure_path_ = std::move(path); }

  // The page a refused action returns to: the path given to return_on_failure; otherwise, for a
  // form post, the local page it was sent from (its Referer's path); nothing when neither is known.
  std::string failure_return_path() const;

  // Discards what the unit of work holds (rolls it back); the unit stays usable.
  void discard_unit();

  // A page from a template with the common page context.
  Response render(const std::string& template_name, nlohmann::json values = nlohmann::json::object(),
                  int status = 200) const;

  // A 303 redirect; a non-empty message travels to the next page as a flash.
  static Response redirect(std::string location, std::string message = "", std::string level = "success");

  static Response json(const nlohmann::json& body, int status = 200);
  static Response text(std::string body, std::string content_type = "text/plain; charset=utf-8", int status = 200);

 private:
  std::unique_ptr<db::UnitOfWork> unit_;
  std::string failure_path_;
};

}  // namespace quorva::web
