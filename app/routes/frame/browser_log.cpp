// Errors reported by the page scripts.

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/frame/logs/logs.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {
// A browser report is a few kilobytes at most; anything larger is cut before reading.
constexpr std::size_t report_limit = 64 * 1024;
}  // namespace

void register_browser_log(web::Router& router) {
  router.post("/api/log", [](RequestContext& context) {
    std::string body = context.request.body.substr(0, report_limit);
    json report = json::parse(body, nullptr, false);
    if (report.is_discarded()) {
      report = json::object();
    } else if (!report.is_object()) {
      std::string text = report.is_string() ? report.get<std::string>() : report.dump();
      report = json{{"message", text::cut_utf8(text, 300)}};
    }
    std::string reference = logs::capture_browser(report);
    return RequestContext::json({{"ok", true}, {"reference", reference}});
  });
}

}  // namespace quorva::routes
