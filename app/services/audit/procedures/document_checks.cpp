// The procedures that read the bank, the documents, GST and expenses.

#include <map>
#include <set>
#include <tuple>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/audit/procedures/support.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::procedures::detail {

namespace {

std::string column_text(const SQLite::Column& column) { return column.isNull() ? "" : column.getString(); }

Decimal balance_of(db::UnitOfWork& unit, const std::string& code, clock::Date as_at) {
  const auto balances = ledger::account_balance_map(unit, std::nullopt, as_at, false);
  auto found = balances.find(code);
  return found == balances.end() ? money::ZERO : money::money(found->second.balance);
}

}  // namespace

Procedure a03(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A03", "Bank reconciliation",
              "The bank balance in the ledger agrees with the balance on the statement, and every imported line has "
              "been dealt with."};
  p.action = "Code or ignore the lines that are waiting; check the statement balance is current.";
  p.columns = {{"item", "Item"}, {"detail", "Detail"}};
  const std::string balance_setting = text::trim(settings::get(unit, "bank_statement_balance", ""));
  const std::string date_setting = text::trim(settings::get(unit, "bank_statement_date", ""));
  const std::optional<clock::Date> statement_date = clock::parse_iso_date(date_setting);
  const clock::Date as_at = statement_date.value_or(today);
  const Decimal ledger_balance = balance_of(unit, "1-1000", as_at);
  std::optional<Decimal> statement;
  if (!balance_setting.empty()) {
    if (auto parsed = money::parse_typed_amount(balance_setting)) statement = money::money(*parsed);
  }
  std::string waiting_sql =
      "SELECT COUNT(*) FROM bank_transactions WHERE journal_entry_id IS NULL AND matched_invoice_id IS NULL "
      "AND COALESCE(is_ignored, 0) = 0";
  if (!date_setting.empty()) waiting_sql += " AND date <= ?";
  SQLite::Statement waiting_query(unit.connection(), waiting_sql);
  if (!date_setting.empty()) waiting_query.bind(1, clock::format_iso(as_at));
  waiting_query.executeStep();
  const long long waiting = waiting_query.getColumn(0).getInt64();
  std::vector<std::string> identical;
  std::map<std::tuple<std::string, double, std::string>, long long> seen;
  SQLite::Statement lines(unit.connection(), "SELECT id, date, amount, description FROM bank_transactions ORDER BY id");
  while (lines.executeStep()) {
    const long long id = lines.getColumn(0).getInt64();
    const std::string description = column_text(lines.getColumn(3));
    // Keyed on the stored amount as it is, to find lines stored identically.
    auto key = std::tuple{column_text(lines.getColumn(1)), lines.getColumn(2).getDouble(),
                          text::to_lower(text::trim(description))};
    auto [at, fresh] = seen.emplace(std::move(key), id);
    if (!fresh) {
      identical.push_back("line #" + std::to_string(id) + " repeats line #" + std::to_string(at->second) + " (" +
                          first(description, 40) + ")");
    }
  }
  p.rows.push_back({{"item", "Ledger bank balance"}, {"detail", dollar_text(ledger_balance)}});
  p.rows.push_back(
      {{"item", "Statement balance"},
       {"detail", statement ? dollar_text(*statement) + " on " + date_setting : std::string("not entered")}});
  p.rows.push_back({{"item", "Difference"},
                    {"detail", statement ? dollar_text(ledger_balance - *statement)
                                         : std::string("\u2014 enter the statement balance to reconcile")}});
  p.rows.push_back({{"item", "Lines waiting to be coded"}, {"detail", std::to_string(waiting)}});
  for (const std::string& repeat : identical) {
    p.rows.push_back({{"item", "Identical line to check"},
                      {"detail", repeat + " \u2014 usually a genuine pair; check it against the statement."}});
  }
  std::vector<std::string> problems;
  if (statement && (ledger_balance - *statement).abs() > Decimal::scaled(5, -3)) {
    problems.push_back("the ledger is " + dollar_text(ledger_balance - *statement) + " away from the statement");
  }
  if (waiting > 0) problems.push_back(std::to_string(waiting) + " bank lines are not coded");
  if (!problems.empty()) {
    p.status = "exception";
    p.summary = "Bank: ";
    for (std::size_t i = 0; i < problems.size(); ++i) p.summary += (i ? "; " : "") + problems[i];
    p.summary += ".";
  } else if (!identical.empty()) {
    p.status = "info";
    p.summary =
        "The bank agrees with the statement and nothing is waiting; identical lines were kept, so check the pair is "
        "genuine.";
  } else {
    p.summary = "The bank agrees with the statement and nothing is waiting.";
  }
  return p;
}

Procedure a04(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A04", "Debtors", "Money owed to the business is real, correctly aged, and not overpaid."};
  p.action = "Chase the oldest invoices, and check any customer holding a credit balance.";
  p.columns = {{"invoice", "Invoice"}, {"total", "Total"}, {"paid", "Paid"}, {"over", "Overpaid"}};
  const reports::AgedDocuments aged = reports::aged_documents(unit, models::DocumentKind::INVOICE, today, 0);
  nlohmann::json late = nlohmann::json::array();
  SQLite::Statement query(unit.connection(),
                          "SELECT invoice_number, total, amount_paid, status, due_date FROM invoices "
                          "WHERE kind = 'INVOICE' AND status IS NOT 'VOID' ORDER BY date, id");
  const long today_days = clock::days_since_epoch(today);
  while (query.executeStep()) {
    const std::string number = column_text(query.getColumn(0));
    const Decimal total = cents(query.getColumn(1).getDouble());
    const Decimal paid = cents(query.getColumn(2).getDouble());
    const std::string status = column_text(query.getColumn(3));
    if (paid - total > money::CENT) {
      p.rows.push_back({{"invoice", number},
                        {"total", amount_text(total)},
                        {"paid", amount_text(paid)},
                        {"over", amount_text(paid - total)}});
    }
    const auto due = clock::parse_iso_date(column_text(query.getColumn(4)).substr(0, 10));
    if (status != "PAID" && status != "DRAFT" && due && today_days - clock::days_since_epoch(*due) > 90) {
      late.push_back({{"invoice", number},
                      {"total", clock::format_iso(*due)},
                      {"paid", std::to_string(today_days - clock::days_since_epoch(*due)) + " days late"},
                      {"over", amount_text(total - paid)}});
    }
  }
  const std::size_t overpaid = p.rows.size();
  for (auto& row : late) p.rows.push_back(std::move(row));
  p.summary = dollar_text(aged.total) + " outstanding across " + std::to_string(aged.outstanding) + " invoices.";
  if (overpaid > 0) p.summary += " " + std::to_string(overpaid) + " look overpaid.";
  if (!late.empty()) p.summary += " " + std::to_string(late.size()) + " are more than 90 days late.";
  p.status = overpaid > 0 ? "exception" : (!late.empty() ? "info" : "pass");
  return p;
}

Procedure a05(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A05", "Creditors", "Money the business owes is recorded, and no bill is paid twice."};
  p.action = "Check anything unpaid and long overdue: it may already have been paid from the bank.";
  p.columns = {{"contact", "Supplier"}, {"number", "Document"}, {"due", "Due"}, {"days", "Days late"},
               {"owing", "Owing"}};
  const reports::AgedDocuments aged = reports::aged_documents(unit, models::DocumentKind::BILL, today);
  for (const reports::AgedRow& row : aged.rows) {
    if (clock::days_since_epoch(today) - clock::days_since_epoch(row.due_date) <= 60) continue;
    p.rows.push_back({{"contact", row.contact},
                      {"number", row.number},
                      {"due", clock::format_iso(row.due_date)},
                      {"days", clock::days_since_epoch(today) - clock::days_since_epoch(row.due_date)},
                      {"owing", amount_text(row.balance)}});
  }
  p.summary = dollar_text(aged.total) + " owed to suppliers.";
  if (!p.rows.empty()) {
    p.summary += " " + std::to_string(p.rows.size()) + " bills are more than 60 days past due.";
    p.status = "info";
  }
  return p;
}

Procedure a06(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A06", "GST reconciliation",
              "The GST in the return is the GST in the ledger, and the control accounts agree with what has been "
              "filed."};
  p.action = "Reconcile the period you filed against the ledger before you sign the return.";
  p.columns = {{"item", "Item"}, {"amount", "Amount"}};
  const reports::DateRange period = reports::default_period(today);
  const gst::GstReturn figures = gst::calculate_gst_return(unit, period.start, period.end);
  const Decimal collected = balance_of(unit, "2-2000", today);
  const Decimal paid = balance_of(unit, "2-2100", today);
  const Decimal to_pay = -(collected + paid);
  const std::string frequency = settings::get(unit, "gst_filing_frequency", "2-monthly");
  p.rows.push_back({{"item", "GST on sales (box 8), this period"}, {"amount", dollar_text(figures.box8)}});
  p.rows.push_back({{"item", "GST on purchases (box 12), this period"}, {"amount", dollar_text(figures.box12)}});
  p.rows.push_back({{"item", "Net GST for the period (box 15)"}, {"amount", dollar_text(figures.box15)}});
  p.rows.push_back({{"item", "GST collected account, to date"}, {"amount", dollar_text(-collected)}});
  p.rows.push_back({{"item", "GST paid account, to date"}, {"amount", dollar_text(paid)}});
  p.rows.push_back({{"item", "GST to pay (refund due if negative), to date"}, {"amount", dollar_text(to_pay)}});
  p.rows.push_back({{"item", "Filing frequency"}, {"amount", frequency.empty() ? "2-monthly" : frequency}});
  if (!settings::is_gst_registered(unit)) {
    p.status = "info";
    p.summary = "Not registered for GST, so there is nothing to reconcile.";
    return p;
  }
  // Entries touching the GST accounts with a line there carrying no GST amount, GST settlements
  // (every account other than the bank is a GST one) set aside.
  SQLite::Statement query(
      unit.connection(),
      "SELECT e.id, "
      "SUM(CASE WHEN l.account_code IN ('2-2000', '2-2100') AND COALESCE(l.tax_amount, 0) = 0 THEN 1 ELSE 0 END), "
      "SUM(CASE WHEN l.account_code IN ('1-1000', '2-2000', '2-2100') THEN 0 "
      "WHEN a.code IS NOT NULL AND LOWER(a.name) LIKE '%gst%' THEN 0 ELSE 1 END) "
      "FROM journal_entries e JOIN journal_lines l ON l.journal_entry_id = e.id "
      "LEFT JOIN accounts a ON a.code = l.account_code WHERE e.status = 'POSTED' AND e.id IN "
      "(SELECT journal_entry_id FROM journal_lines WHERE account_code IN ('2-2000', '2-2100')) GROUP BY e.id");
  long long count = 0;
  while (query.executeStep()) {
    const bool settlement = query.getColumn(2).getInt64() == 0;
    if (!settlement && query.getColumn(1).getInt64() > 0) ++count;
  }
  p.summary = "Period " + clock::format_iso(period.start) + " to " + clock::format_iso(period.end) + ": net " +
              dollar_text(figures.box15) + ". The ledger holds " + dollar_text(to_pay) + " of GST to pay to date.";
  if (count > 0) {
    p.summary += " " + std::to_string(count) + " GST lines carry no amount.";
    p.status = "info";
  }
  return p;
}

Procedure a10(db::UnitOfWork& unit) {
  Procedure p{"A10", "Documents and compliance",
              "A tax invoice over $50 has to show the supplier's GST number, and every document should say what it is "
              "for."};
  p.action = "Add the missing GST numbers to your contacts; they print on every invoice.";
  p.columns = {{"document", "Document"}, {"date", "Date"}, {"issue", "Issue"}, {"amount", "Amount"}};
  const bool registered = settings::is_gst_registered(unit);
  SQLite::Statement query(unit.connection(),
                          "SELECT i.invoice_number, i.date, i.total, i.kind, i.contact_id, COALESCE(c.gst_number, ''), "
                          "COALESCE(i.reference, '') FROM invoices i LEFT JOIN contacts c ON c.id = i.contact_id "
                          "WHERE i.status IS NOT 'VOID' ORDER BY i.date, i.id");
  long long found = 0;
  auto add = [&](const std::string& number, const std::string& date, const std::string& issue, const Decimal& total) {
    ++found;
    if (p.rows.size() < 60) {
      p.rows.push_back({{"document", number}, {"date", date}, {"issue", issue}, {"amount", dollar_text(total)}});
    }
  };
  while (query.executeStep()) {
    if (column_text(query.getColumn(3)) != "BILL") continue;
    const std::string number = column_text(query.getColumn(0));
    const std::string date = column_text(query.getColumn(1)).substr(0, 10);
    const Decimal total = cents(query.getColumn(2).getDouble());
    if (registered && total >= Decimal::scaled(50, 0) && !query.getColumn(4).isNull() &&
        text::trim(query.getColumn(5).getString()).empty()) {
      add(number, date, "bill over $50 with no GST number for the supplier", total);
    }
    if (text::trim(query.getColumn(6).getString()).empty()) add(number, date, "bill with no supplier reference", total);
  }
  if (found > 0) {
    p.status = "info";
    p.summary = std::to_string(found) + " documents have something missing.";
  } else {
    p.summary = "Every document over $50 carries what it needs.";
  }
  return p;
}

Procedure a11(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A11", "Expenses",
              "Round numbers, large one-off costs and costs that look personal are the usual places an expense account "
              "is wrong."};
  p.action = "Look at anything over $1,000 that was expensed rather than capitalised.";
  p.columns = {{"entry", "Entry"}, {"date", "Date"}, {"account", "Account"}, {"amount", "Amount"}, {"note", "Note"}};
  const reports::DateRange year = reports::configured_tax_year(unit, today);
  SQLite::Statement query(unit.connection(),
                          "SELECT e.id, e.date, l.account_code, l.debit FROM journal_lines l "
                          "JOIN journal_entries e ON e.id = l.journal_entry_id JOIN accounts a ON a.code = l.account_code "
                          "WHERE e.status = 'POSTED' AND a.type = 'EXPENSE' AND e.date >= ? AND e.date <= ? "
                          "AND l.debit > 1000 ORDER BY l.debit DESC, e.id LIMIT 40");
  query.bind(1, clock::format_iso(year.start));
  query.bind(2, clock::format_iso(today));
  while (query.executeStep()) {
    const Decimal amount = cents(query.getColumn(3).getDouble());
    const Decimal units = amount / Decimal::scaled(500, 0);
    const bool round = units.round_to(0, Rounding::half_even) == units;
    p.rows.push_back({{"entry", ref(query.getColumn(0).getInt64())},
                      {"date", column_text(query.getColumn(1))},
                      {"account", column_text(query.getColumn(2))},
                      {"amount", dollar_text(amount)},
                      {"note", round ? "round number" : ""}});
  }
  if (!p.rows.empty()) {
    p.status = "info";
    p.summary = std::to_string(p.rows.size()) + " expense lines over $1,000 this financial year.";
  } else {
    p.summary = "No single expense over $1,000 this financial year.";
  }
  return p;
}

}  // namespace quorva::procedures::detail
