// The Updates screen: what the feed said last, checking on request, putting a version off, the
// update settings, and (where this copy can replace itself) installing. The feed is asked only
// here and by the background check; every form redirects back to /updates. The settings are
// written by the updates service through sessions of its own, each under the write lock, so no
// handler holds the lock (or a unit of work) across a request to the feed.

#include <nlohmann/json.hpp>

#include "core/identity.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/practice/updates/updates.hpp"
#include "web/application.hpp"
#include "web/guard.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

constexpr const char* screen = "/updates";

json progress_record(const updates::InstallProgress& progress) {
  return json{{"running", progress.running},  {"stage", progress.stage},     {"done", progress.done},
              {"total", progress.total},      {"version", progress.version}, {"error", progress.error},
              {"finished", progress.finished}};
}

// "2026-04-02T09:30:15+13:00" -> "2026-04-02 at 09:30".
std::string checked_at_display(std::string stored) {
  if (stored.empty()) return {};
  if (const std::size_t t = stored.find('T'); t != std::string::npos) stored.replace(t, 1, " at ");
  return stored.substr(0, 19);
}

json optional_record(const std::optional<updates::Release>& release) {
  return release ? updates::release_record(*release) : json(nullptr);
}

web::Response updates_screen(RequestContext& context) {
  db::ConnectionPool& pool = context.app.pool();
  const updates::InstallProgress progress = updates::progress();
  const long long percent = progress.total == 0 ? 0 : std::min<long long>(99, progress.done * 100 / progress.total);
  const updates::Platform platform = updates::this_platform();
  std::string checked_at;
  std::string last_error;
  {
    db::UnitOfWork& unit = context.unit();
    checked_at = checked_at_display(settings::get(unit, settings::SettingKey::update_checked_at));
    last_error = settings::get(unit, settings::SettingKey::update_last_check_error);
  }
  return context.render("updates/index.html", {{"update", optional_record(updates::available(pool))},
                                               {"known", optional_record(updates::known(pool))},
                                               {"progress", progress_record(progress)},
                                               {"percent", percent},
                                               {"installing", updates::can_install()},
                                               {"channel", updates::channel(pool)},
                                               {"checks_enabled", updates::enabled(pool)},
                                               {"installs_itself", updates::installs_itself(pool)},
                                               {"checked_at", checked_at},
                                               {"error", last_error},
                                               {"site", updates::product_page()},
                                               {"current", std::string(identity::version)},
                                               {"windows", platform == updates::Platform::windows},
                                               {"platform", updates::platform_name(platform)}});
}

web::Response check(RequestContext& context) {
  const auto [newer, error] = updates::check_now(context.app.pool());
  if (!error.empty()) return RequestContext::redirect(screen, error, "error");
  if (!newer) {
    return RequestContext::redirect(screen, "You have the newest version (" + std::string(identity::version) + ").");
  }
  return RequestContext::redirect(screen, "Quorva " + newer->version + " is available.");
}

web::Response install(RequestContext& context) {
  db::ConnectionPool& pool = context.app.pool();
  if (updates::progress().running) return RequestContext::redirect(screen, "An update is already running.", "error");
  std::optional<updates::Release> release = updates::available(pool);
  if (!release) release = updates::known(pool);
  if (!release || !updates::is_newer(release->version)) {
    return RequestContext::redirect(screen, "There is nothing newer to install.", "error");
  }
  if (!updates::can_install()) {
    return RequestContext::redirect(
        screen, "This copy of Quorva cannot replace itself. Download the new version instead.", "error");
  }
  // The test above is only for the message: this is the one that counts, in one locked step.
  if (!updates::begin_installation(*release)) {
    return RequestContext::redirect(screen, "An update is already running.", "error");
  }
  web::Application& app = context.app;
  updates::start_installation(*release, [&app] {
    if (app.exit_hook) app.exit_hook();
  });
  return RequestContext::redirect(screen, "Installing Quorva " + release->version + ".");
}

web::Response dismiss(RequestContext& context) {
  db::ConnectionPool& pool = context.app.pool();
  const std::optional<updates::Release> release = updates::available(pool);
  if (!release) return RequestContext::redirect(screen, "There was nothing to put off.", "error");
  std::string version = text::trim(context.request.form_value("version"));
  if (version.empty()) version = release->version;
  updates::dismiss(pool, version);
  return RequestContext::redirect(
      screen, "Not now. Quorva will tell you again when a newer version than " + release->version + " arrives.");
}

bool is_on(const std::string& value) {
  const std::string lower = text::to_lower(text::trim(value));
  return lower == "true" || lower == "on" || lower == "yes";
}

web::Response save_settings(RequestContext& context) {
  std::string channel = text::trim(context.request.form_value("channel", "official"));
  if (channel != "official" && channel != "beta") {
    return RequestContext::redirect(screen, "That is not a version channel Quorva knows.", "error");
  }
  if (updates::this_platform() == updates::Platform::windows) channel = "beta";
  // Background checks and installing belong to the desktop program; a browser cannot turn them on.
  const bool desktop = web::is_desktop_request(context.request);
  const bool check = desktop && is_on(context.request.form_value("check", "false"));
  const bool automatic = desktop && is_on(context.request.form_value("install_automatically", "false"));
  write_lock::Guard guard(context.unit());
  settings::set_many(context.unit(),
                     {{std::string(settings::SettingKey::update_channel), channel},
                      {std::string(settings::SettingKey::update_check), check ? "true" : "false"},
                      {std::string(settings::SettingKey::update_install_automatically), automatic ? "true" : "false"}});
  return RequestContext::redirect(screen, "Update settings saved.");
}

}  // namespace

void register_updates(web::Router& router) {
  router.get("/updates", updates_screen);
  router.post("/updates/check", check);
  router.post("/updates/install", install);
  router.post("/updates/dismiss", dismiss);
  router.post("/updates/settings", save_settings);
}

}  // namespace quorva::routes
