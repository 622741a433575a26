// The home page, and the two small JSON answers beside it: /health (public, for the desktop
// launcher and for anyone checking the books) and /api/summary (the key figures).

#include <nlohmann/json.hpp>

#include "core/identity.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/dashboard/dashboard.hpp"
#include "services/books/health/health.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"
#include "services/sales/timesheets/timesheets.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// Until the wizard has run the books have no owner's details: the owner is sent to finish
// it, anyone else is told who must.
std::optional<web::Response> not_set_up_answer(RequestContext& context) {
  if (settings::is_setup_complete(context.unit())) return std::nullopt;
  if (context.request.role == "owner") return RequestContext::redirect("/setup");
  return context.render("error.html",
                        {{"status", 409},
                         {"title", "These books are not set up yet"},
                         {"message",
                          "Someone needs to finish setting up Quorva before the books can be used. Ask the owner to "
                          "sign in and complete the setup wizard."}},
                        409);
}

constexpr std::size_t overview_aged_rows = 4;

// Aged documents as the overview shows them, with `overdue`: what is past its due date.
json aged_record(const reports::AgedDocuments& aged) {
  json record = reports::aged_documents_record(aged);
  record["overdue"] = money::amount(aged.total - aged.buckets.current);
  return record;
}

}  // namespace

void register_dashboard(web::Router& router) {
  router.get("/", [](RequestContext& context) {
    if (auto answer = not_set_up_answer(context)) return *answer;
    db::UnitOfWork& unit = context.unit();
    const clock::Date today = clock::today();
    // The overview lists the few most overdue; its totals still cover every document.
    const reports::AgedDocuments receivables =
        reports::aged_documents(unit, models::DocumentKind::INVOICE, today, overview_aged_rows);
    const reports::AgedDocuments payables =
        reports::aged_documents(unit, models::DocumentKind::BILL, today, overview_aged_rows);
    json values = {{"numbers", dashboard::summary_record(
                                   dashboard::summary_numbers(unit, today, receivables.total, payables.total))},
                   {"checklist", dashboard::checklist_record(dashboard::setup_checklist(unit))},
                   {"receivables", aged_record(receivables)},
                   {"payables", aged_record(payables)},
                   {"chart", dashboard::chart_record(dashboard::income_expense_chart(unit, today))},
                   {"recent", dashboard::recent_documents(unit, today)},
                   {"timesheets_waiting", timesheets::waiting_count(unit)},
                   {"ai", {{"enabled", settings::get_bool(unit, settings::SettingKey::ai_enabled)}}},
                   {"company", settings::company_name(unit)},
                   {"today", clock::format_iso(today)}};
    if (dashboard::health_checks_after_the_page(unit)) {
      values["health_url"] = "/dashboard/health";
    } else {
      values["health"] = health::health_record(health::run_checks(unit, today));
    }
    return context.render("dashboard.html", std::move(values));
  });

  // The overview's health checks card alone, worked out afresh.
  router.get("/dashboard/health", [](RequestContext& context) {
    if (auto answer = not_set_up_answer(context)) return *answer;
    return context.render("dashboard_health.html",
                          {{"health", health::health_record(health::run_checks(context.unit(), clock::today()))}});
  });

  router.get("/api/summary", [](RequestContext& context) {
    return RequestContext::json(dashboard::summary_text_record(dashboard::summary_numbers(context.unit())));
  });

  // Public: the launcher asks it for the version, so it needs no sign-in. The chain is
  // verified afresh on every call.
  router.get("/health", [](RequestContext& context) {
    // The desktop launcher polls for the version alone (within 2 seconds); on large books the
    // checks below take longer than that, so it may ask for the version without them.
    if (context.request.query_value("only") == "version") {
      return RequestContext::json({{"app", identity::product_name}, {"version", identity::version}});
    }
    const health::HealthReport report = health::run_checks(context.unit());
    return RequestContext::json({{"ok", report.actions == 0},
                                 {"actions", report.actions},
                                 {"warnings", report.warnings},
                                 {"app", identity::product_name},
                                 {"version", identity::version}});
  });
}

}  // namespace quorva::routes
