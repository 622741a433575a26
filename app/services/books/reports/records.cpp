// Report results as JSON records for the templates, the assistant and other readers.

#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

using nlohmann::json;

// Each Decimal in these records goes through this one conversion, so a figure has the same JSON
// type and rounding wherever a template meets it.
double amount(const Decimal& value) { return money::amount(value); }

// Keeps the order of the vector, which the report has already chosen; nothing is sorted again
// here.
json items_record(const std::vector<ReportItem>& items) {
  // Started as an explicit array because a default json value is null: a report without items must
  // give [] to a template that loops over it.
  json list = json::array();
  for (const ReportItem& item : items) {
    list.push_back({{"code", item.code}, {"name", item.name}, {"amount", amount(item.amount)}});
  }
  return list;
}

}  // namespace

// A missing as_at becomes an explicit null, so the key is present whether the report covers every
// line or stops at a date.
json trial_balance_record(const TrialBalance& report) {
  json rows = json::array();
  for (const TrialBalanceRow& row : report.rows) {
    rows.push_back({{"code", row.code},
                    {"name", row.name},
                    {"type", row.type},
                    {"debit", amount(row.debit)},
                    {"credit", amount(row.credit)}});
  }
  // nlohmann reads a braced list as an object when each element is a pair that starts with a
  // string. An element of another shape would turn the whole record into an array.
  return {{"rows", rows},
          {"total_debit", amount(report.total_debit)},
          {"total_credit", amount(report.total_credit)},
          {"balanced", report.balanced},
          {"as_at", report.as_at ? json(clock::format_iso(*report.as_at)) : json(nullptr)}};
}

// The expense items and the groups do not overlap: with 15 expense accounts, 10 stand in
// expense_items and the other 5 inside expense_groups. A reader has to add both to arrive at
// expenses.
json profit_and_loss_record(const ProfitAndLoss& report) {
  json groups = json::array();
  for (const ExpenseGroup& group : report.expense_groups) {
    groups.push_back({{"name", group.name}, {"amount", amount(group.amount)}, {"items", items_record(group.items)}});
  }
  return {{"income_items", items_record(report.income_items)},
          {"expense_items", items_record(report.expense_items)},
          {"expense_groups", groups},
          {"income", amount(report.income)},
          {"expenses", amount(report.expenses)},
          {"net_profit", amount(report.net_profit)},
          {"start_date", clock::format_iso(report.start_date)},
          {"end_date", clock::format_iso(report.end_date)}};
}

// Equity leaves out the profit and total_equity includes it, so a template that shows net_profit
// as its own line should add it to the first, not the second.
json balance_sheet_record(const BalanceSheet& report) {
  return {{"asset_items", items_record(report.asset_items)},
          {"liability_items", items_record(report.liability_items)},
          {"equity_items", items_record(report.equity_items)},
          {"assets", amount(report.assets)},
          {"liabilities", amount(report.liabilities)},
          {"equity", amount(report.equity)},
          {"net_profit", amount(report.net_profit)},
          {"total_equity", amount(report.total_equity)},
          {"total_liabilities_and_equity", amount(report.total_liabilities_and_equity)},
          {"difference", amount(report.difference)},
          {"as_at", clock::format_iso(report.as_at)}};
}

// Sections and rows keep the order they arrive in, which matters for the rows because each balance
// is a running figure.
json general_ledger_record(const std::vector<LedgerSection>& sections) {
  json list = json::array();
  for (const LedgerSection& section : sections) {
    json rows = json::array();
    for (const LedgerRow& row : section.rows) {
      rows.push_back({{"entry_id", row.entry_id},
                      {"date", clock::format_iso(row.date)},
                      {"description", row.description},
                      {"reference", row.reference},
                      {"debit", amount(row.debit)},
                      {"credit", amount(row.credit)},
                      {"balance", amount(row.balance)}});
    }
    // When the rows were limited, closing is not the balance of the last row and line_count is
    // larger than the length of rows. A screen can compare the two to say that lines were left
    // out.
    list.push_back({{"code", section.code},
                    {"name", section.name},
                    {"rows", rows},
                    {"opening", amount(section.opening)},
                    {"closing", amount(section.closing)},
                    {"line_count", section.line_count}});
  }
  return list;
}

// Months without lines are absent from the list, so a chart cannot take neighbouring elements for
// consecutive months.
json cash_movement_record(const CashMovement& movement) {
  json months = json::array();
  for (const CashMonth& month : movement.months) {
    months.push_back({{"label", month.label}, {"in", amount(month.in)}, {"out", amount(month.out)}});
  }
  return {{"money_in", amount(movement.money_in)},
          {"money_out", amount(movement.money_out)},
          {"net", amount(movement.net)},
          {"months", months}};
}

json aged_documents_record(const AgedDocuments& report) {
  // Hundreds of rows: each is built in place, without the temporary pairs of a braced list.
  json rows = json::array();
  // json has no reserve of its own, so the underlying array is reached by reference; get_ref
  // throws on a type mismatch, which json::array() above rules out.
  rows.get_ref<json::array_t&>().reserve(report.rows.size());
  for (const AgedRow& row : report.rows) {
    // The reference points into the array and is used only until the next emplace_back.
    json& record = rows.emplace_back(json::object());
    record.emplace("id", row.id);
    record.emplace("number", row.number);
    record.emplace("contact", row.contact);
    record.emplace("date", clock::format_iso(row.date));
    record.emplace("due_date", clock::format_iso(row.due_date));
    record.emplace("total", amount(row.total));
    record.emplace("balance", amount(row.balance));
    record.emplace("days_overdue", row.days_overdue);
    // The same text as one of the keys of buckets below, so a row can be matched to its column
    // total.
    record.emplace("bucket", row.bucket);
  }
  // With limited rows the buckets and total still cover every outstanding document, so adding up
  // the rows may give less than total.
  return {{"rows", rows},
          {"buckets",
           {{"current", amount(report.buckets.current)},
            {"1-30", amount(report.buckets.days_1_30)},
            {"31-60", amount(report.buckets.days_31_60)},
            {"60+", amount(report.buckets.days_60_plus)}}},
          {"total", amount(report.total)},
          {"as_at", clock::format_iso(report.as_at)}};
}

// The list follows the order of period_presets, which is the order a screen offers them in.
json presets_record() {
  json list = json::array();
  for (const Preset& preset : period_presets()) list.push_back({{"key", preset.key}, {"label", preset.label}});
  return list;
}

}  // namespace quorva::reports
