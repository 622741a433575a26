// Static files, the icons browsers ask for, and robots.txt.

#include "routes/registry.hpp"
#include "web/application.hpp"
#include "web/request_context.hpp"
#include "web/static_files.hpp"

namespace quorva::routes {

using web::RequestContext;

void register_fixed(web::Router& router) {
  router.get("/static/{path...}", [](RequestContext& context) {
    return web::serve_static_file(context.app.locations().static_dir(), context.request.path_params.at("path"),
                                  context.request);
  });
  router.get("/favicon.ico", [](RequestContext& context) {
    return web::serve_static_file(context.app.locations().static_dir(), "brand/favicon.ico", context.request);
  });
  router.get("/apple-touch-icon.png", [](RequestContext& context) {
    return web::serve_static_file(context.app.locations().static_dir(), "brand/apple-touch-icon.png", context.request);
  });
  router.get("/robots.txt", [](RequestContext&) { return RequestContext::text("User-agent: *\nDisallow: /\n"); });
}

}  // namespace quorva::routes
