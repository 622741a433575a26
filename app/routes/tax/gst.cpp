// The GST screen: the return for a chosen period with the lines behind it, the GST settings,
// snapshots of filed periods (flagged when the ledger no longer agrees with them), and the
// summary working paper as PDF or HTML. Every change redirects back to /gst.

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/pdf/pdf.hpp"
#include "services/tax/gst/gst.hpp"
#include "services/tax/gst_periods/gst_periods.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// The most lines the screen lists under the return; the summary and the figures use them all.
constexpr int listed_line_limit = 500;

json choice_records(const std::vector<gst::Choice>& choices) {
  json records = json::array();
  for (const gst::Choice& choice : choices) records.push_back({{"value", choice.value}, {"label", choice.label}});
  return records;
}

// The label of a frequency; one the program does not offer counts as two-monthly.
std::string frequency_label(const std::string& frequency) {
  for (const gst::Choice& choice : gst::frequencies()) {
    if (choice.value == frequency) return choice.label;
  }
  return gst::frequencies()[1].label;
}

json period_records(const std::vector<gst::FilingPeriod>& periods) {
  json records = json::array();
  for (const gst::FilingPeriod& period : periods) {
    records.push_back({{"start", clock::format_iso(period.start)}, {"end", clock::format_iso(period.end)}});
  }
  return records;
}

// The GST settings as the form shows them.
json settings_record(db::UnitOfWork& unit) {
  using settings::SettingKey;
  return json{{"registered", settings::is_gst_registered(unit)},
              {"registered_from", settings::get(unit, SettingKey::gst_registered_from)},
              {"frequency", settings::get(unit, SettingKey::gst_filing_frequency)},
              {"basis", settings::get(unit, SettingKey::gst_accounting_basis)}};
}

web::Response gst_screen(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const std::vector<gst::FilingPeriod> periods = gst::suggested_periods(unit, 6);
  const clock::Date start = clock::parse_iso_date(context.request.query_value("start")).value_or(periods.front().start);
  const clock::Date end = clock::parse_iso_date(context.request.query_value("end")).value_or(periods.front().end);

  const gst::GstReturn figures = gst::calculate_gst_return(unit, start, end);

  json saved = json::array();
  json drift = json::object();
  json shown_snapshot = nullptr;  // the snapshot of exactly the range shown, if there is one
  for (const gst_periods::GstPeriod& period : gst_periods::saved_periods(unit)) {
    const gst::GstReturn now = gst::calculate_gst_return(unit, period.period_start, period.period_end);
    drift[std::to_string(period.id)] = gst_periods::has_drifted(period, now);
    json record = gst_periods::gst_period_record(period);
    record["ledger_gst_payable"] = money::amount(now.box15);
    if (period.period_start == start && period.period_end == end) shown_snapshot = record;
    saved.push_back(std::move(record));
  }

  json transactions = json::array();
  for (const gst::GstTransaction& row : gst::gst_transactions(unit, start, end, listed_line_limit)) {
    transactions.push_back(gst::gst_transaction_record(row));
  }

  json values = {{"numbers", gst::gst_return_record(figures)},
                 {"drift", std::move(drift)},
                 {"transactions", std::move(transactions)},
                 {"transaction_total", gst::count_gst_transactions(unit, start, end)},
                 {"periods", period_records(periods)},
                 {"saved", std::move(saved)},
                 {"shown_snapshot", std::move(shown_snapshot)},
                 {"start_date", clock::format_iso(start)},
                 {"end_date", clock::format_iso(end)},
                 {"frequencies", choice_records(gst::frequencies())},
                 {"bases", choice_records(gst::bases())},
                 {"frequency_label", frequency_label(settings::get(unit, settings::SettingKey::gst_filing_frequency))},
                 {"gst_settings", settings_record(unit)},
                 {"ai", json{{"enabled", false}}}};
  return context.render("gst/index.html", std::move(values));
}

web::Response save_settings(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  const web::Request& request = context.request;
  gst::GstSettingsForm form;
  form.registered = request.form_value("gst_registered", "false");
  form.registered_from = request.form_value("gst_registered_from");
  form.update_registered_from = request.form_value("update_registered_from");
  form.frequency = request.form_value("gst_filing_frequency", "2-monthly");
  form.basis = request.form_value("gst_accounting_basis", "invoice");
  context.return_on_failure("/gst");
  gst::save_gst_settings(context.unit(), form);
  return RequestContext::redirect("/gst", "GST settings saved.");
}

web::Response save_snapshot(RequestContext& context) {
  // The overlap check and the save are one sequence.
  write_lock::Guard guard(context.unit());
  const std::string start_text = context.request.require_form("start");
  const std::string end_text = context.request.require_form("end");
  const std::optional<clock::Date> start = clock::parse_iso_date(start_text);
  const std::optional<clock::Date> end = clock::parse_iso_date(end_text);
  if (!start || !end) return RequestContext::redirect("/gst", "Choose the period you are filing.", "error");
  context.return_on_failure("/gst");
  db::UnitOfWork& unit = context.unit();
  gst_periods::check_range_to_save(unit, *start, *end);
  gst_periods::save_period(unit, *start, *end, context.request.form_value("notes"));
  return RequestContext::redirect("/gst", "GST return for " + clock::format_iso(*start) + " to " +
                                              clock::format_iso(*end) + " saved as a snapshot.");
}

web::Response mark_filed(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  if (!gst_periods::mark_period_filed(context.unit(), context.request.path_id("id"))) {
    return RequestContext::redirect("/gst", "That period could not be found.", "error");
  }
  return RequestContext::redirect("/gst", "Marked as filed. Well done.");
}

// A required query value: a missing one is the missing-field page.
std::string required_query(const web::Request& request, std::string_view name) {
  if (!request.has_query(name)) throw web::FormRejected({std::string(name)});
  return request.query_value(name);
}

web::Response summary(RequestContext& context) {
  const std::optional<clock::Date> start = clock::parse_iso_date(required_query(context.request, "start"));
  const std::optional<clock::Date> end = clock::parse_iso_date(required_query(context.request, "end"));
  if (!start || !end || *start > *end) {
    return RequestContext::text("Choose a real start and end date for this working paper.", "text/html; charset=utf-8",
                                400);
  }
  db::UnitOfWork& unit = context.unit();
  const std::string body = gst::gst101_body(gst::calculate_gst_return(unit, *start, *end));
  const pdf::CompanyBlock company = pdf::company_block(unit);
  const std::string subtitle = gst::summary_subtitle(*start, *end);
  if (context.request.query_value("format", "pdf") == "html") {
    return RequestContext::text(pdf::report_html(company, gst::summary_title, subtitle, body, gst::summary_footer),
                                "text/html; charset=utf-8");
  }
  // Without a working renderer, PdfUnavailable reaches the error pages (503).
  web::Response response = RequestContext::text(
      pdf::report_pdf(company, gst::summary_title, subtitle, body, gst::summary_footer), "application/pdf");
  response.set_header("Content-Disposition", pdf::content_disposition(false, "gst-return-summary.pdf"));
  return response;
}

}  // namespace

void register_gst(web::Router& router) {
  router.get("/gst", gst_screen);
  router.post("/gst/settings", save_settings);
  router.post("/gst/period", save_snapshot);
  router.post("/gst/period/{id:int}/filed", mark_filed);
  router.get("/gst/summary.pdf", summary);
}

}  // namespace quorva::routes
