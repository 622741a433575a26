#include "services/books/dashboard/dashboard.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/books/dashboard_queries.hpp"
#include "models/books/health_queries.hpp"
#include "models/sales/invoice.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::dashboard {

// From here a full check takes a good part of a second on a small machine.
constexpr long long checks_after_the_page_from_entries = 20000;

bool health_checks_after_the_page(db::UnitOfWork& unit) {
  return models::last_entry_id(unit) >= checks_after_the_page_from_entries;
}

using nlohmann::json;

namespace {

constexpr const char* bank_account_code = "1-1000";
constexpr std::array<const char*, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

double number(const Decimal& value) { return money::amount(value); }

// "12.50"; never "-0.00".
std::string plain(const Decimal& value) {
  const Decimal rounded = money::money(value);
  return rounded.is_zero() ? std::string("0.00") : rounded.to_string();
}

clock::Date first_of_month(clock::Date date) { return clock::Date{date.year(), date.month(), std::chrono::day{1}}; }

clock::Date last_of_month(clock::Date date) {
  return clock::Date{std::chrono::year_month_day_last{date.year(), std::chrono::month_day_last{date.month()}}};
}

// Revenue (sign turned) and expense movement within [start, end].
std::pair<Decimal, Decimal> income_and_expenses(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  Decimal income = money::ZERO;
  Decimal expenses = money::ZERO;
  for (const ledger::AccountBalance& account : ledger::account_balances(unit, start, end, /*active_only=*/false)) {
    if (account.type == "REVENUE") income -= account.balance;
    if (account.type == "EXPENSE") expenses += account.balance;
  }
  return {money::money(income), money::money(expenses)};
}

// value ÷ peak × 100 to one decimal place.
Decimal share_of(const Decimal& value, const Decimal& peak) {
  const Decimal hundred = Decimal(100);
  return (value * hundred / peak).round_to(1, Rounding::half_up);
}

std::string status_tone(const models::Invoice& invoice, clock::Date today) {
  using models::InvoiceStatus;
  if (invoice.status == InvoiceStatus::PAID) return "positive";
  if (invoice.status == InvoiceStatus::VOID) return "muted";
  if (invoices::status_label(invoice, today) == "Overdue") return "negative";
  if (invoice.status == InvoiceStatus::DRAFT) return "muted";
  return "info";
}

}  // namespace

// ---- Setup checklist -------------------------------------------------------------------

Checklist setup_checklist(db::UnitOfWork& unit) {
  Checklist checklist;
  const bool has_name = !text::trim(settings::get(unit, settings::SettingKey::company_name)).empty();
  checklist.items = {
      {"profile", "Tell Quorva about your business", "Your name, NZBN and GST number appear on every invoice.",
       has_name, "/settings"},
      {"tax", "Choose your tax settings", "GST registration and your balance date decide what the reports show.",
       settings::is_setup_complete(unit), "/settings?tab=tax"},
      {"contacts", "Add a customer or supplier", "You need at least one person or business to invoice.",
       models::has_active_contact(unit), "/contacts/new"},
      {"first_entry", "Record your first transaction or invoice", "Everything else in Quorva is built from these.",
       models::has_entry_in_record(unit), "/invoices/new"},
  };
  int done = 0;
  for (const ChecklistItem& item : checklist.items) done += item.done ? 1 : 0;
  const int total = static_cast<int>(checklist.items.size());
  checklist.remaining = total - done;
  checklist.complete = checklist.remaining == 0;
  checklist.percent = static_cast<int>(std::lround(done * 100.0 / total));  // quarters: exact
  return checklist;
}

json checklist_record(const Checklist& checklist) {
  json items = json::array();
  for (const ChecklistItem& item : checklist.items) {
    items.push_back(
        {{"key", item.key}, {"label", item.label}, {"detail", item.detail}, {"done", item.done}, {"href", item.href}});
  }
  return {{"items", items},
          {"complete", checklist.complete},
          {"remaining", checklist.remaining},
          {"percent", checklist.percent}};
}

// ---- Key figures -----------------------------------------------------------------------

SummaryNumbers summary_numbers(db::UnitOfWork& unit, clock::Date today) {
  auto owed = [today](db::UnitOfWork& reader, models::DocumentKind kind) {
    return reports::aged_documents(reader, kind, today, 0).total;
  };
  // The two totals are independent reads: the bills are read beside the invoices, on a connection
  // of their own, unless the unit holds writes of its own that another connection could not see.
  if (unit.has_pending_writes()) {
    return summary_numbers(unit, today, owed(unit, models::DocumentKind::INVOICE),
                           owed(unit, models::DocumentKind::BILL));
  }
  std::future<Decimal> payable = std::async(std::launch::async, [&unit, &owed] {
    db::UnitOfWork reader(unit.pool());
    return owed(reader, models::DocumentKind::BILL);
  });
  const Decimal receivable = owed(unit, models::DocumentKind::INVOICE);
  return summary_numbers(unit, today, receivable, payable.get());
}

SummaryNumbers summary_numbers(db::UnitOfWork& unit, clock::Date today, const Decimal& receivable,
                               const Decimal& payable) {
  SummaryNumbers numbers;
  numbers.today = today;

  const auto balances = ledger::account_balance_map(unit, std::nullopt, today, /*active_only=*/false);
  auto bank = balances.find(bank_account_code);
  numbers.bank_balance = bank == balances.end() ? money::ZERO : money::money(bank->second.balance);

  numbers.receivable = receivable;
  numbers.payable = payable;

  const reports::ProfitAndLoss month = reports::profit_and_loss(unit, first_of_month(today), today);
  numbers.month_income = month.income;
  numbers.month_expenses = month.expenses;
  numbers.month_profit = month.net_profit;

  const reports::DateRange year_range = reports::configured_tax_year(unit, today);
  const reports::ProfitAndLoss year = reports::profit_and_loss(unit, year_range.start, year_range.end);
  numbers.year_income = year.income;
  numbers.year_expenses = year.expenses;
  numbers.year_profit = year.net_profit;

  const reports::BalanceSheet sheet = reports::balance_sheet(unit, today);
  numbers.net_assets = money::money(sheet.assets - sheet.liabilities);
  numbers.gst_registered = settings::is_gst_registered(unit);
  return numbers;
}

SummaryNumbers summary_numbers(db::UnitOfWork& unit) { return summary_numbers(unit, clock::today()); }

json summary_record(const SummaryNumbers& n) {
  return {{"today", clock::format_iso(n.today)},      {"bank_balance", number(n.bank_balance)},
          {"receivable", number(n.receivable)},       {"payable", number(n.payable)},
          {"month_income", number(n.month_income)},   {"month_expenses", number(n.month_expenses)},
          {"month_profit", number(n.month_profit)},   {"year_income", number(n.year_income)},
          {"year_expenses", number(n.year_expenses)}, {"year_profit", number(n.year_profit)},
          {"net_assets", number(n.net_assets)},       {"gst_registered", n.gst_registered}};
}

json summary_text_record(const SummaryNumbers& n) {
  return {{"today", clock::format_iso(n.today)},     {"bank_balance", plain(n.bank_balance)},
          {"receivable", plain(n.receivable)},       {"payable", plain(n.payable)},
          {"month_income", plain(n.month_income)},   {"month_expenses", plain(n.month_expenses)},
          {"month_profit", plain(n.month_profit)},   {"year_income", plain(n.year_income)},
          {"year_expenses", plain(n.year_expenses)}, {"year_profit", plain(n.year_profit)},
          {"net_assets", plain(n.net_assets)},       {"gst_registered", n.gst_registered ? "true" : "false"}};
}

// ---- Six months of income and expenses ---------------------------------------------------

MonthChart income_expense_chart(db::UnitOfWork& unit, clock::Date today) {
  MonthChart chart;
  const std::chrono::year_month current{today.year(), today.month()};
  for (int back = 5; back >= 0; --back) {
    const std::chrono::year_month month = current - std::chrono::months{back};
    const clock::Date start{month.year(), month.month(), std::chrono::day{1}};
    const auto [income, expenses] = income_and_expenses(unit, start, last_of_month(start));
    ChartBar bar;
    bar.label = month_names[static_cast<unsigned>(month.month()) - 1];
    bar.income = income;
    bar.expenses = expenses;
    chart.bars.push_back(bar);
  }
  chart.peak = Decimal(1);
  for (const ChartBar& bar : chart.bars) chart.peak = std::max({chart.peak, bar.income, bar.expenses});
  for (ChartBar& bar : chart.bars) {
    bar.income_pct = share_of(bar.income, chart.peak);
    bar.expense_pct = share_of(bar.expenses, chart.peak);
  }
  return chart;
}

json chart_record(const MonthChart& chart) {
  json bars = json::array();
  json labels = json::array();
  for (const ChartBar& bar : chart.bars) {
    bars.push_back({{"label", bar.label},
                    {"income", number(bar.income)},
                    {"expenses", number(bar.expenses)},
                    {"income_pct", bar.income_pct.to_double()},
                    {"expense_pct", bar.expense_pct.to_double()}});
    labels.push_back(bar.label);
  }
  return {{"bars", bars}, {"peak", number(chart.peak)}, {"labels", labels}};
}

// ---- Latest documents --------------------------------------------------------------------

json recent_documents(db::UnitOfWork& unit, clock::Date today) {
  json documents = json::array();
  for (const models::RecentDocumentId& row : models::recent_document_ids(unit, 6)) {
    std::optional<models::Invoice> invoice = invoices::find_invoice(unit, row.id);
    if (!invoice) continue;
    const bool is_bill = invoice->kind == models::DocumentKind::BILL;
    documents.push_back(
        {{"id", invoice->id},
         {"kind", is_bill ? "Bill" : "Invoice"},
         {"href", "/invoices/" + std::to_string(invoice->id)},
         {"title", invoice->invoice_number + (row.contact_name.empty() ? "" : " · " + row.contact_name)},
         {"amount", number(money::to_decimal(invoice->total))},
         {"date", clock::format_iso(invoice->date)},
         {"status", invoices::status_label(*invoice, today)},
         {"status_tone", status_tone(*invoice, today)}});
  }
  return documents;
}

}  // namespace quorva::dashboard
