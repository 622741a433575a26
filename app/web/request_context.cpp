#include "web/request_context.hpp"

#include "web/application.hpp"

namespace quorva::web {

db::UnitOfWork& RequestContext::unit() {
  if (!unit_) unit_ = std::make_unique<db::UnitOfWork>(app.pool());
  return *unit_;
}

// Rolled back, not destroyed: a write lock's guard may still hold the unit (it ends the unit's
// writing when it goes out of scope).
void RequestContext::discard_unit() {
  if (unit_) unit_->rollback();
}

std::string RequestContext::failure_return_path() const {
  if (!failure_path_.empty()) return failure_path_;
  if (request.method != "POST") return {};
  // The guard has already refused cross-site posts, so a Referer here names one of our own pages;
  // only its path and query are kept, and never a scheme-relative "//host" form.
  std::string referer = request.header("Referer");
  const std::size_t scheme = referer.find("://");
  if (scheme == std::string::npos) return {};
  const std::size_t path = referer.find('/', scheme + 3);
  if (path == std::string::npos) return "/";
  std::string local = referer.substr(path);
  if (const std::size_t hash = local.find('#'); hash != std::string::npos) local.erase(hash);
  if (local.rfind("//", 0) == 0) return {};
  return local;
}

Response RequestContext::render(const std::string& template_name, nlohmann::json values, int status) const {
  return app.renderer().render(request, template_name, std::move(values), status);
}

Response RequestContext::redirect(std::string location, std::string message, std::string level) {
  Response response;
  response.status = 303;
  response.content_type = "text/plain; charset=utf-8";
  response.set_header("Location", std::move(location));
  if (!message.empty()) response.new_flash = Flash{std::move(message), std::move(level)};
  return response;
}

Response RequestContext::json(const nlohmann::json& body, int status) {
  Response response;
  response.status = status;
  response.content_type = "application/json";
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

Response RequestContext::text(std::string body, std::string content_type, int status) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

}  // namespace quorva::web
