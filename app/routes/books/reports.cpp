// The report screens: profit and loss, balance sheet, trial balance, general ledger, cash
// movement and what is owed each way, and their PDF downloads. Reading only: no write lock.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "routes/registry.hpp"
#include "services/books/charts/charts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"
#include "services/pdf/pdf.hpp"
#include "web/guard.hpp"
#include "web/request_context.hpp"
#include "web/template/value.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// The assistant's status as the report pages show it; it has nothing to offer until configured.
json assistant_status() { return {{"enabled", false}, {"configured", false}}; }

// The range of a report screen from its query, the preset defaulting to `default_preset`.
reports::DateRange range_of(RequestContext& context, std::string_view default_preset) {
  const web::Request& request = context.request;
  return reports::report_range(context.unit(), request.query_value("preset", default_preset),
                               request.query_value("start"), request.query_value("end"), clock::today());
}

// The `as_at` date of the query; today when missing or unreadable.
clock::Date as_at_of(const web::Request& request) {
  return clock::parse_iso_date(request.query_value("as_at")).value_or(clock::today());
}

// The query a screen's PDF link carries so the download shows the same figures.
std::string range_query(const web::Request& request, const reports::DateRange& range) {
  return "?preset=" + request.query_value("preset", "this-month") + "&start=" + clock::format_iso(range.start) +
         "&end=" + clock::format_iso(range.end);
}

// The screen's CSV download (routes/books/report_exports.cpp) for the range it shows.
std::string csv_link(std::string_view screen, const reports::DateRange& range) {
  return std::string(screen) + ".csv?start=" + clock::format_iso(range.start) + "&end=" + clock::format_iso(range.end);
}

json period_values(RequestContext& context, std::string_view default_preset, const reports::DateRange& range) {
  return {{"presets", reports::presets_record()},
          {"preset", context.request.query_value("preset", default_preset)},
          {"start_date", clock::format_iso(range.start)},
          {"end_date", clock::format_iso(range.end)},
          {"period_label", reports::period_label(range.start, range.end)},
          {"custom", !context.request.query_value("start").empty() && !context.request.query_value("end").empty()}};
}

// The largest expenses as ranked bars, groups counted as one bar each.
std::string expense_bars(const reports::ProfitAndLoss& report) {
  std::vector<charts::BarItem> items;
  for (const reports::ReportItem& item : report.expense_items) items.push_back({item.name, item.amount, "expense"});
  for (const reports::ExpenseGroup& group : report.expense_groups) items.push_back({group.name, group.amount, "muted"});
  std::stable_sort(items.begin(), items.end(),
                   [](const charts::BarItem& a, const charts::BarItem& b) { return a.value.abs() > b.value.abs(); });
  return charts::ranked_bars(items, "Largest expenses");
}

// Income and expenses month by month across the range (the last 24 months of a longer one).
std::string monthly_result_chart(db::UnitOfWork& unit, const reports::DateRange& range) {
  using namespace std::chrono;
  constexpr int most_months = 24;
  year_month month = range.start.year() / range.start.month();
  const year_month last = range.end.year() / range.end.month();
  if ((last - month).count() >= most_months) month = last - months{most_months - 1};
  std::vector<std::string> labels;
  charts::Series income{"Income", {}, "income"}, expenses{"Expenses", {}, "expense"};
  for (; month <= last; month += months{1}) {
    const clock::Date first = std::max(sys_days{month / day{1}}, sys_days{range.start});
    const clock::Date month_end = std::min(sys_days{month / std::chrono::last}, sys_days{range.end});
    const reports::ProfitAndLoss part = reports::profit_and_loss(unit, first, month_end);
    labels.push_back(reports::period_label(first, month_end).substr(3, 8));  // "Apr 2026"
    income.values.push_back(part.income);
    expenses.values.push_back(part.expenses);
  }
  return charts::column_chart(labels, {income, expenses}, "Income and expenses by month");
}

web::Response index(RequestContext& context) {
  return context.render("reports/index.html", {{"presets", reports::presets_record()},
                                               {"today", clock::format_iso(clock::today())},
                                               {"ai", assistant_status()}});
}

web::Response profit_loss(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-month");
  const reports::ProfitAndLoss report = reports::profit_and_loss(context.unit(), range.start, range.end);
  json values = period_values(context, "this-month", range);
  values["report"] = reports::profit_and_loss_record(report);
  values["ai"] = assistant_status();
  values["expense_chart"] = tmpl::markup(expense_bars(report));
  values["result_chart"] = tmpl::markup(monthly_result_chart(context.unit(), range));
  values["pdf_url"] = "/reports/download/profit-loss" + range_query(context.request, range);
  values["pdf_path"] = context.request.path;
  values["csv_url"] = csv_link("/reports/profit-loss", range);
  return context.render("reports/profit_loss.html", std::move(values));
}

web::Response balance_sheet(RequestContext& context) {
  const clock::Date as_at = as_at_of(context.request);
  const reports::BalanceSheet report = reports::balance_sheet(context.unit(), as_at);
  std::vector<charts::BarItem> shape = {{"What you own", report.assets, "income"},
                                        {"What you owe", report.liabilities, "expense"},
                                        {"Owner's equity", report.total_equity, "accent"}};
  return context.render("reports/balance_sheet.html",
                        {{"report", reports::balance_sheet_record(report)},
                         {"ai", assistant_status()},
                         {"as_at", clock::format_iso(as_at)},
                         {"shape_chart", tmpl::markup(charts::ranked_bars(shape, "What you own, owe and keep"))},
                         {"pdf_url", "/reports/download/balance-sheet?as_at=" + clock::format_iso(as_at)},
                         {"csv_url", "/reports/balance-sheet.csv?as_at=" + clock::format_iso(as_at)},
                         {"pdf_path", context.request.path}});
}

web::Response trial_balance(RequestContext& context) {
  const clock::Date as_at = as_at_of(context.request);
  const reports::TrialBalance report = reports::trial_balance(context.unit(), as_at);
  return context.render("reports/trial_balance.html",
                        {{"report", reports::trial_balance_record(report)},
                         {"as_at", clock::format_iso(as_at)},
                         {"pdf_url", "/reports/download/trial-balance?as_at=" + clock::format_iso(as_at)},
                         {"csv_url", "/reports/trial-balance.csv?as_at=" + clock::format_iso(as_at)},
                         {"pdf_path", context.request.path}});
}

web::Response general_ledger(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-month");
  const std::string account = context.request.query_value("account");
  json values = period_values(context, "this-month", range);
  // A busy year holds hundreds of thousands of lines: the screen shows the first of each account.
  const long long rows_per_section = account.empty() ? 50 : 2000;
  values["sections"] = reports::general_ledger_record(
      reports::general_ledger(context.unit(), range.start, range.end,
                              account.empty() ? std::nullopt : std::optional<std::string>(account), rows_per_section));
  values["account"] = account;
  json accounts = json::array();
  for (const ledger::AccountBalance& row :
       ledger::account_balances(context.unit(), std::nullopt, std::nullopt, false)) {
    if (row.debits.is_zero() && row.credits.is_zero()) continue;  // no lines: nothing to show
    accounts.push_back({{"code", row.code}, {"name", row.name}});
  }
  values["accounts"] = accounts;
  values["csv_url"] = csv_link("/reports/ledger", range) + (account.empty() ? "" : "&account=" + web::url_encode(account));
  return context.render("reports/ledger.html", std::move(values));
}

web::Response cash(RequestContext& context) {
  const reports::DateRange range = range_of(context, "this-year");
  const reports::CashMovement movement = reports::cash_movement(context.unit(), range.start, range.end);
  std::vector<std::string> labels;
  charts::Series in{"Money in", {}, "income"}, out{"Money out", {}, "expense"};
  for (const reports::CashMonth& month : movement.months) {
    labels.push_back(month.label);
    in.values.push_back(month.in);
    out.values.push_back(month.out);
  }
  json values = period_values(context, "this-year", range);
  values["movement"] = reports::cash_movement_record(movement);
  values["chart"] = tmpl::markup(charts::column_chart(labels, {in, out}, "Money in and out of the bank by month"));
  values["csv_url"] = csv_link("/reports/cash", range);
  return context.render("reports/cash.html", std::move(values));
}

json aged_values(const reports::AgedDocuments& aged, std::string_view caption) {
  json record = reports::aged_documents_record(aged);
  record["outstanding"] = aged.outstanding;
  std::vector<charts::BarItem> buckets = {{"Not yet due", aged.buckets.current, "income"},
                                          {"1 to 30 days late", aged.buckets.days_1_30, "expense"},
                                          {"31 to 60 days late", aged.buckets.days_31_60, "#B8742A"},
                                          {"More than 60 days late", aged.buckets.days_60_plus, "#A23B32"}};
  record["chart"] = tmpl::markup(charts::ranked_bars(buckets, caption));
  return record;
}

// The screen lists the most overdue documents of each kind; its totals cover all of them, and
// the invoice and bill lists page through every one.
constexpr std::size_t outstanding_screen_rows = 500;

web::Response outstanding(RequestContext& context) {
  const clock::Date today = clock::today();
  const reports::AgedInvoicesAndBills aged =
      reports::aged_invoices_and_bills(context.unit(), today, outstanding_screen_rows);
  return context.render("reports/outstanding.html",
                        {{"owed_to_you", aged_values(aged.invoices, "Money owed to you by age")},
                         {"you_owe", aged_values(aged.bills, "Money you owe by age")},
                         {"today", clock::format_iso(today)},
                         {"csv_url", "/reports/outstanding.csv"}});
}

// A report document as a PDF (or its HTML with format=html). Throws PdfUnavailable.
web::Response report_document(RequestContext& context, std::string_view name, std::string_view title,
                              const std::string& subtitle, const std::string& body) {
  const pdf::CompanyBlock company = pdf::company_block(context.unit());
  if (context.request.query_value("format") == "html") {
    return RequestContext::text(pdf::report_html(company, title, subtitle, body), "text/html; charset=utf-8");
  }
  web::Response response = RequestContext::text(pdf::report_pdf(company, title, subtitle, body), "application/pdf");
  response.set_header("Content-Disposition", pdf::content_disposition(false, std::string(name) + ".pdf"));
  return response;
}

web::Response download(RequestContext& context) {
  const std::string& name = context.request.path_params.at("name");
  if (name == "profit-loss") {
    const reports::DateRange range = range_of(context, "this-month");
    const auto report = reports::profit_and_loss(context.unit(), range.start, range.end);
    return report_document(context, name, "Profit and loss", reports::period_label(range.start, range.end),
                           reports::profit_loss_body(report));
  }
  if (name == "balance-sheet") {
    const clock::Date as_at = as_at_of(context.request);
    return report_document(context, name, "Balance sheet", reports::as_at_subtitle(as_at),
                           reports::balance_sheet_body(reports::balance_sheet(context.unit(), as_at)));
  }
  if (name == "trial-balance") {
    const clock::Date as_at = as_at_of(context.request);
    return report_document(context, name, "Trial balance", reports::as_at_subtitle(as_at),
                           reports::trial_balance_body(reports::trial_balance(context.unit(), as_at)));
  }
  return RequestContext::redirect("/reports");
}

}  // namespace

void register_reports(web::Router& router) {
  router.get("/reports", index);
  router.get("/reports/profit-loss", profit_loss);
  router.get("/reports/balance-sheet", balance_sheet);
  router.get("/reports/trial-balance", trial_balance);
  router.get("/reports/ledger", general_ledger);
  router.get("/reports/cash", cash);
  router.get("/reports/outstanding", outstanding);
  router.get("/reports/download/{name}", download);
}

}  // namespace quorva::routes
