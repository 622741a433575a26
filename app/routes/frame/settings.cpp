// The owner's settings screen: one page of tabs, each tab's form posting to its own address and
// coming back to its tab with a message. The guard keeps everyone without the settings
// capability out of every address under /settings.

#include <nlohmann/json.hpp>

#include "core/identity.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/roles/roles.hpp"
#include "services/frame/backup/backup.hpp"
#include "services/frame/logs/logs.hpp"
#include "services/frame/settings_screen/settings_screen.hpp"
#include "services/frame/setup_wizard/setup_wizard.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/tax/gst/gst.hpp"
#include "web/application.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

std::string tab_address(std::string_view tab) { return "/settings?tab=" + std::string(tab); }

json choice_records(const std::vector<gst::Choice>& choices) {
  json records = json::array();
  for (const gst::Choice& choice : choices) records.push_back({{"value", choice.value}, {"label", choice.label}});
  return records;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

json page_values(RequestContext& context, const std::string& tab) {
  db::UnitOfWork& unit = context.unit();
  const Locations& locations = context.app.locations();

  json tabs = json::array();
  for (const settings_screen::Tab& row : settings_screen::tabs()) {
    tabs.push_back({{"key", row.key}, {"label", row.label}});
  }
  json role_rows = json::array();
  for (const roles::Role& role : roles::all_roles()) {
    if (role.name == "owner") continue;
    const std::string name(role.name);
    role_rows.push_back({{"role", name},
                         {"label", role.label},
                         {"summary", role.summary},
                         {"enabled", auth::role_enabled(unit, name)},
                         {"has_password", !settings::get(unit, name + "_password_hash").empty()}});
  }
  json backups = json::array();
  std::vector<backup::BackupEntry> listed = backup::list_backups(locations);
  if (listed.size() > 12) listed.resize(12);
  for (const backup::BackupEntry& entry : listed) {
    backups.push_back({{"name", entry.name},
                       {"path", entry.path.string()},
                       {"size_label", entry.size_label},
                       {"created", clock::format_pattern(entry.created, "%d %b %Y %H:%M")}});
  }
  json log_entries = json::array();
  for (const logs::Entry& entry : logs::entries(12)) {
    log_entries.push_back({{"when", entry.when},
                           {"level", entry.level},
                           {"ref", entry.ref},
                           {"kind", entry.kind},
                           {"summary", entry.summary}});
  }
  json business_types = json::array();
  for (const setup_wizard::BusinessType& type : setup_wizard::business_types()) {
    business_types.push_back({{"key", type.key}, {"label", type.label}, {"description", type.description}});
  }
  json values = json::object();
  for (const auto& [key, value] : settings::get_all(unit)) values[key] = value;

  return {{"tab", tab},
          {"tabs", std::move(tabs)},
          {"values", std::move(values)},
          {"business_types", std::move(business_types)},
          {"gst_frequencies", choice_records(gst::frequencies())},
          {"gst_bases", choice_records(gst::bases())},
          {"data_dir", locations.data_dir.string()},
          {"backup_dir", locations.backup_dir.string()},
          {"backups", std::move(backups)},
          {"restore_hint", backup::restore_hint(locations)},
          {"version", identity::version},
          {"build", identity::build_date},
          {"login_required", auth::login_required(unit)},
          {"accountant_enabled", auth::role_enabled(unit, "accountant")},
          {"role_rows", std::move(role_rows)},
          {"log_path", locations.log_file.string()},
          {"log_size", logs::size_label()},
          {"log_written", logs::last_written()},
          {"log_entries", std::move(log_entries)},
          {"log_tail", joined_lines(logs::tail(40))}};
}

// A new owner session: a password change ends every session, this browser's too.
void give_owner_session(db::UnitOfWork& unit, web::Response& response) {
  response.set_cookies.push_back(std::string(auth::session_cookie) + "=" + auth::create_session_token(unit, "owner") +
                                 "; Max-Age=" + std::to_string(auth::session_lifetime_seconds) +
                                 "; Path=/; HttpOnly; SameSite=Lax");
}

// Saves a role's sign-in. A changed password ends every session, the owner's own included, so
// the owner who made the change gets a new one and stays signed in: also when a new password
// was stored and the access switch then refused.
web::Response save_role(RequestContext& context, const settings_screen::RoleChange& change) {
  db::UnitOfWork& unit = context.unit();
  const std::string stamp_before = auth::credential_stamp(unit);
  web::Response response;
  try {
    response = RequestContext::redirect(tab_address("security"), settings_screen::save_role(unit, change));
  } catch (const settings_screen::SettingsRefused& refused) {
    if (auth::credential_stamp(unit) == stamp_before) throw;
    context.discard_unit();
    response = RequestContext::redirect(tab_address("security"), refused.what(), "error");
  }
  if (auth::credential_stamp(unit) != stamp_before) give_owner_session(unit, response);
  return response;
}

}  // namespace

void register_settings(web::Router& router) {
  router.get("/settings", [](RequestContext& context) {
    const std::string tab = settings_screen::chosen_tab(context.request.query_value("tab", "business"));
    return context.render("settings/index.html", page_values(context, tab));
  });

  router.post("/settings/business", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("business"));
    const web::Request& request = context.request;
    settings_screen::BusinessDetails details;
    details.company_name = request.form_value("company_name");
    details.company_nzbn = request.form_value("company_nzbn");
    details.company_address = request.form_value("company_address");
    details.company_email = request.form_value("company_email");
    details.company_phone = request.form_value("company_phone");
    details.company_gst_number = request.form_value("company_gst_number");
    details.business_type = request.form_value("business_type", "services");
    settings_screen::save_business(context.unit(), details);
    return RequestContext::redirect(tab_address("business"), "Business details saved.");
  });

  router.post("/settings/tax", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("tax"));
    const web::Request& request = context.request;
    settings_screen::TaxDetails details;
    details.gst_registered = request.form_value("gst_registered", "false");
    details.gst_registered_from = request.form_value("gst_registered_from");
    details.gst_filing_frequency = request.form_value("gst_filing_frequency", "2-monthly");
    details.gst_accounting_basis = request.form_value("gst_accounting_basis", "invoice");
    details.balance_month = web::form_number(request.form_value("balance_month", "3"), 3);
    details.balance_day = web::form_number(request.form_value("balance_day", "31"), 31);
    settings_screen::save_tax(context.unit(), details);
    return RequestContext::redirect(tab_address("tax"), "Tax settings saved.");
  });

  router.post("/settings/invoicing", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("invoicing"));
    const web::Request& request = context.request;
    settings_screen::InvoicingDetails details;
    details.invoice_prefix = request.form_value("invoice_prefix", "INV");
    details.invoice_due_days = web::form_number(request.form_value("invoice_due_days", "14"), 14);
    details.invoice_payment_terms = request.form_value("invoice_payment_terms");
    details.invoice_footer = request.form_value("invoice_footer");
    settings_screen::save_invoicing(context.unit(), details);
    return RequestContext::redirect(tab_address("invoicing"), "Invoice settings saved.");
  });

  router.post("/settings/security/password", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("security"));
    const web::Request& request = context.request;
    const std::string new_password = request.require_form("new_password");
    const std::string confirm = request.require_form("confirm_password");
    settings_screen::set_owner_password(context.unit(), request.form_value("current_password"), new_password, confirm);
    web::Response response =
        RequestContext::redirect(tab_address("security"), "Password set. Quorva will ask for it next time it opens.");
    give_owner_session(context.unit(), response);
    return response;
  });

  router.post("/settings/security/password/remove", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("security"));
    settings_screen::remove_owner_password(context.unit(), context.request.require_form("current_password"));
    return RequestContext::redirect(tab_address("security"), "Password removed. Quorva now opens without asking.");
  });

  router.post("/settings/security/role", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("security"));
    const web::Request& request = context.request;
    settings_screen::RoleChange change;
    change.role = request.require_form("role");
    change.access = settings_screen::switched_on(request.form_value("role_access", "false"));
    change.password = request.form_value("role_password");
    change.remove = settings_screen::switched_on(request.form_value("remove"));
    return save_role(context, change);
  });

  router.post("/settings/security/accountant", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    context.return_on_failure(tab_address("security"));
    const web::Request& request = context.request;
    settings_screen::RoleChange change;
    change.role = "accountant";
    change.access = settings_screen::switched_on(request.form_value("accountant_access", "false"));
    change.password = request.form_value("accountant_password");
    return save_role(context, change);
  });

  router.post("/settings/logs/clear", [](RequestContext&) {
    logs::clear();
    return RequestContext::redirect(tab_address("logs"), "The log has been cleared.");
  });

  router.post("/settings/backup", [](RequestContext& context) {
    settings_screen::BackupOutcome outcome =
        settings_screen::take_backup(context.app.pool(), context.unit(), context.app.locations());
    return RequestContext::redirect(tab_address("data"), outcome.message, outcome.level);
  });

  router.get("/settings/logs/diagnostics", [](RequestContext& context) {
    web::Response response = RequestContext::text(logs::diagnostics(12));
    response.set_header("X-Quorva-Diagnostics", "1");
    if (!context.request.has_header("X-Requested-With")) {
      response.set_header("Content-Disposition", "attachment; filename=\"quorva-diagnostics.txt\"");
    }
    return response;
  });

  router.get("/settings/logs/download", [](RequestContext&) {
    // Scrubbed again on the way out: whatever reached the file, the download never carries a
    // credential (scrubbing scrubbed text changes nothing).
    web::Response response = RequestContext::text(logs::scrub(joined_lines(logs::tail(2000))));
    response.set_header("Content-Disposition", "attachment; filename=\"quorva-log.txt\"");
    return response;
  });
}

}  // namespace quorva::routes
