// The reports and the GST screen's figures as CSV downloads. Each answers the same query as its
// screen (`/reports/profit-loss.csv?preset=...` beside `/reports/profit-loss?preset=...`) and
// computes the same report with the same services, so the file holds the screen's figures. Where
// a screen shows only the first rows of a long list, the file holds all of them. Reading only.

#include "core/clock.hpp"
#include "routes/registry.hpp"
#include "services/books/exports/exports.hpp"
#include "services/books/reports/reports.hpp"
#include "services/pdf/pdf.hpp"
#include "services/tax/gst/gst.hpp"
#include "services/tax/gst_exports/gst_exports.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using web::RequestContext;

namespace {

// A CSV file to save; `file_name` is the program's own text and ISO dates only.
web::Response attachment(std::string body, const std::string& file_name) {
  web::Response response = RequestContext::text(std::move(body), "text/csv; charset=utf-8");
  response.set_header("Content-Disposition", pdf::content_disposition(true, file_name));
  return response;
}

// The range as the report screens read it, the preset defaulting to `default_preset`.
reports::DateRange range_of(RequestContext& context, std::string_view default_preset) {
  const web::Request& request = context.request;
  return reports::report_range(context.unit(), request.query_value("preset", default_preset),
                               request.query_value("start"), request.query_value("end"), clock::today());
}

// The `as_at` date of the query; today when missing or unreadable, as on the screens.
clock::Date as_at_of(const web::Request& request) {
  return clock::parse_iso_date(request.query_value("as_at")).value_or(clock::today());
}

web::Response profit_loss(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-month");
  return attachment(exports::profit_and_loss_csv(reports::profit_and_loss(context.unit(), range.start, range.end)),
                    exports::file_name("profit-loss", range.start, range.end));
}

web::Response balance_sheet(RequestContext& context) {
  const clock::Date as_at = as_at_of(context.request);
  return attachment(exports::balance_sheet_csv(reports::balance_sheet(context.unit(), as_at)),
                    exports::file_name("balance-sheet", as_at));
}

web::Response trial_balance(RequestContext& context) {
  const clock::Date as_at = as_at_of(context.request);
  return attachment(exports::trial_balance_csv(reports::trial_balance(context.unit(), as_at)),
                    exports::file_name("trial-balance", as_at));
}

web::Response general_ledger(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-month");
  const std::string account = context.request.query_value("account");
  const auto sections = reports::general_ledger(context.unit(), range.start, range.end,
                                                account.empty() ? std::nullopt : std::optional<std::string>(account));
  return attachment(exports::general_ledger_csv(sections),
                    exports::file_name("general-ledger", range.start, range.end));
}

web::Response cash(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-year");
  return attachment(exports::cash_movement_csv(reports::cash_movement(context.unit(), range.start, range.end)),
                    exports::file_name("cash", range.start, range.end));
}

web::Response outstanding(RequestContext& context) {
  const clock::Date today = clock::today();
  return attachment(exports::outstanding_csv(reports::aged_invoices_and_bills(context.unit(), today)),
                    exports::file_name("outstanding", today));
}

// The GST screen's range: `start` and `end` when real ISO dates, else the current filing period's.
reports::DateRange gst_range(RequestContext& context) {
  const gst::FilingPeriod current = gst::suggested_periods(context.unit(), 1).front();
  return {clock::parse_iso_date(context.request.query_value("start")).value_or(current.start),
          clock::parse_iso_date(context.request.query_value("end")).value_or(current.end)};
}

web::Response gst_return(RequestContext& context) {
  const reports::DateRange range = gst_range(context);
  return attachment(gst_exports::return_csv(gst::calculate_gst_return(context.unit(), range.start, range.end)),
                    exports::file_name("gst-return", range.start, range.end));
}

web::Response gst_lines(RequestContext& context) {
  const reports::DateRange range = gst_range(context);
  return attachment(gst_exports::lines_csv(gst::gst_transactions(context.unit(), range.start, range.end)),
                    exports::file_name("gst-lines", range.start, range.end));
}

}  // namespace

void register_report_exports(web::Router& router) {
  router.get("/reports/profit-loss.csv", profit_loss);
  router.get("/reports/balance-sheet.csv", balance_sheet);
  router.get("/reports/trial-balance.csv", trial_balance);
  router.get("/reports/ledger.csv", general_ledger);
  router.get("/reports/cash.csv", cash);
  router.get("/reports/outstanding.csv", outstanding);
  router.get("/gst/return.csv", gst_return);
  router.get("/gst/lines.csv", gst_lines);
}

}  // namespace quorva::routes
