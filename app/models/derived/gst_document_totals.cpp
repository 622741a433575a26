#include "models/derived/gst_document_totals.hpp"

#include <string>

#include "models/books/account.hpp"
#include "models/derived/trigger_sql.hpp"

namespace quorva::models {

namespace {

using trigger_sql::cents;
using trigger_sql::quoted;
using trigger_sql::trigger;

const std::string receivables = quoted(FixedAccount::receivables);
const std::string payables = quoted(FixedAccount::payables);
const std::string control_accounts = "(" + receivables + ", " + payables + ")";

// How a document line was taxed, from its code as typed: blank counts as standard GST.
std::string tax_class(const std::string& line) { return "UPPER(TRIM(COALESCE(" + line + ".tax_code, '')))"; }
std::string standard(const std::string& line) { return "(" + tax_class(line) + " IN ('GST', ''))"; }
std::string zero_rated(const std::string& line) { return "(" + tax_class(line) + " = 'ZERO')"; }
std::string exempt(const std::string& line) { return "(" + tax_class(line) + " NOT IN ('GST', '', 'ZERO'))"; }

// Adds one document line (sign "1") to its document's sums or takes it away ("-1").
std::string document_line(const std::string& line, const std::string& sign) {
  const std::string amount = sign + " * " + cents(line + ".amount");
  return "INSERT INTO gst_document_sums (invoice_id, standard_cents, zero_rated_cents, exempt_cents) SELECT " + line +
         ".invoice_id, " + amount + " * " + standard(line) + ", " + amount + " * " + zero_rated(line) + ", " + amount +
         " * " + exempt(line) +
         " WHERE true ON CONFLICT (invoice_id) DO UPDATE SET standard_cents = standard_cents + "
         "excluded.standard_cents, "
         "zero_rated_cents = zero_rated_cents + excluded.zero_rated_cents, "
         "exempt_cents = exempt_cents + excluded.exempt_cents;";
}

// Adds one journal line (sign "1") to its entry's control-account cash or takes it away ("-1");
// a line on any other account changes nothing.
std::string control_line(const std::string& line, const std::string& sign) {
  return "INSERT INTO control_account_cash (entry_id, receivables_credit_cents, payables_debit_cents) SELECT " + line +
         ".journal_entry_id, " + sign + " * (" + line + ".account_code = " + receivables + ") * (" +
         cents(line + ".credit") + " - " + cents(line + ".debit") + "), " + sign + " * (" + line +
         ".account_code = " + payables + ") * (" + cents(line + ".debit") + " - " + cents(line + ".credit") +
         ") WHERE " + line + ".account_code IN " + control_accounts +
         " ON CONFLICT (entry_id) DO UPDATE SET "
         "receivables_credit_cents = receivables_credit_cents + excluded.receivables_credit_cents, "
         "payables_debit_cents = payables_debit_cents + excluded.payables_debit_cents;";
}

std::string is_payment(const std::string& entry) {
  return entry + ".entry_type = 'PAYMENT' AND " + entry + ".status IS NOT 'DRAFT'";
}

// The document facts a payment row carries, read from `i` (invoices) and `s` (their sums): kind,
// date, total and GST in cents, and the line sums. Kind and date are NULL when no such document exists.
constexpr const char* document_fact_columns =
    "document_kind, document_date, total_cents, tax_cents, standard_cents, zero_rated_cents, exempt_cents";
std::string document_facts() {
  return "i.kind, i.date, " + cents("i.total") + ", " + cents("i.tax_amount") +
         ", COALESCE(s.standard_cents, 0), COALESCE(s.zero_rated_cents, 0), COALESCE(s.exempt_cents, 0)";
}
// Joins the document of `entry` as `i` and its sums as `s`.
std::string join_document_of(const std::string& entry) {
  return " LEFT JOIN invoices i ON i.id = " + entry +
         ".source_invoice_id "
         "LEFT JOIN gst_document_sums s ON s.invoice_id = i.id";
}

// Writes the row of an entry that is a payment in the record (drafts left out), from its
// control-account cash and its document as they stand. `entry` and `cash` are NEW or OLD of
// journal_entries and control_account_cash, or rows of `from` named so; `where` adds conditions.
std::string payment_row(const std::string& entry, const std::string& cash, const std::string& from,
                        const std::string& where) {
  return "INSERT INTO gst_document_payments (date, entry_id, document_id, receivables_credit_cents, "
         "payables_debit_cents, " +
         std::string(document_fact_columns) + ") SELECT " + entry + ".date, " + entry + ".id, " + entry +
         ".source_invoice_id, " + cash + ".receivables_credit_cents, " + cash + ".payables_debit_cents, " +
         document_facts() + " FROM " + from + join_document_of(entry) + " WHERE " + is_payment(entry) + where;
}
constexpr const char* replace_payment_row =
    " ON CONFLICT (date, entry_id) DO UPDATE SET document_id = excluded.document_id, "
    "receivables_credit_cents = excluded.receivables_credit_cents, "
    "payables_debit_cents = excluded.payables_debit_cents, document_kind = excluded.document_kind, "
    "document_date = excluded.document_date, total_cents = excluded.total_cents, tax_cents = excluded.tax_cents, "
    "standard_cents = excluded.standard_cents, zero_rated_cents = excluded.zero_rated_cents, "
    "exempt_cents = excluded.exempt_cents;";
// The row of an entry as `entry` (NEW or OLD of journal_entries) now stands.
std::string entry_payment_row(const std::string& entry) {
  return payment_row(entry, "c", "control_account_cash c", " AND c.entry_id = " + entry + ".id") + replace_payment_row;
}
std::string drop_payment_row(const std::string& entry) {
  return "DELETE FROM gst_document_payments WHERE date = " + entry + ".date AND entry_id = " + entry + ".id;";
}
// Brings the document facts on the payments of document `id` (an SQL expression) up to date.
std::string refresh_document_facts(const std::string& id) {
  // Joined to one row, so a document that is gone reads exactly as the insert's join reads it.
  return "UPDATE gst_document_payments SET (" + std::string(document_fact_columns) + ") = (SELECT " + document_facts() +
         " FROM (SELECT " + id + " AS source_invoice_id) d" + join_document_of("d") + ") WHERE document_id = " + id +
         ";";
}

// The triggers of the payments table as it was before it carried its documents' facts.
constexpr const char* superseded_payment_triggers[] = {"gst_payments_cash_insert", "gst_payments_cash_update",
                                                       "gst_payments_entry_insert", "gst_payments_entry_delete",
                                                       "gst_payments_entry_update"};

std::vector<trigger_sql::Trigger> gst_document_total_triggers() {
  // A payment's row follows its cash, its entry's date, type, status and document, and that
  // document's kind, date, amounts and line sums.
  const std::string cash_changed =
      payment_row("e", "NEW", "journal_entries e", " AND e.id = NEW.entry_id") + replace_payment_row;
  return {
      trigger("gst_document_sums_line_insert", "AFTER INSERT ON invoice_lines", document_line("NEW", "1")),
      trigger("gst_document_sums_line_delete", "AFTER DELETE ON invoice_lines", document_line("OLD", "-1")),
      trigger("gst_document_sums_line_update", "AFTER UPDATE OF invoice_id, amount, tax_code ON invoice_lines",
              document_line("OLD", "-1") + document_line("NEW", "1")),
      trigger("control_account_cash_line_insert", "AFTER INSERT ON journal_lines", control_line("NEW", "1")),
      trigger("control_account_cash_line_delete", "AFTER DELETE ON journal_lines", control_line("OLD", "-1")),
      trigger("control_account_cash_line_update",
              "AFTER UPDATE OF journal_entry_id, account_code, debit, credit ON journal_lines",
              control_line("OLD", "-1") + control_line("NEW", "1")),
      trigger("gst_document_payments_cash_insert", "AFTER INSERT ON control_account_cash", cash_changed),
      trigger("gst_document_payments_cash_update", "AFTER UPDATE ON control_account_cash", cash_changed),
      trigger("gst_document_payments_entry_insert", "AFTER INSERT ON journal_entries", entry_payment_row("NEW")),
      trigger("gst_document_payments_entry_delete", "AFTER DELETE ON journal_entries", drop_payment_row("OLD")),
      trigger("gst_document_payments_entry_update",
              "AFTER UPDATE OF date, entry_type, status, source_invoice_id ON journal_entries",
              drop_payment_row("OLD") + entry_payment_row("NEW")),
      trigger("gst_document_payments_document_insert", "AFTER INSERT ON invoices", refresh_document_facts("NEW.id")),
      trigger("gst_document_payments_document_delete", "AFTER DELETE ON invoices", refresh_document_facts("OLD.id")),
      trigger("gst_document_payments_document_update", "AFTER UPDATE OF id, kind, date, total, tax_amount ON invoices",
              refresh_document_facts("OLD.id") + refresh_document_facts("NEW.id")),
      trigger("gst_document_payments_sums_insert", "AFTER INSERT ON gst_document_sums",
              refresh_document_facts("NEW.invoice_id")),
      trigger("gst_document_payments_sums_update", "AFTER UPDATE ON gst_document_sums",
              refresh_document_facts("OLD.invoice_id") + refresh_document_facts("NEW.invoice_id")),
      trigger("gst_document_payments_sums_delete", "AFTER DELETE ON gst_document_sums",
              refresh_document_facts("OLD.invoice_id")),
  };
}

}  // namespace

std::vector<db::TableDefinition> gst_document_totals_tables() {
  return {
      {"gst_document_sums",
       "CREATE TABLE IF NOT EXISTS gst_document_sums ("
       "invoice_id INTEGER NOT NULL PRIMARY KEY, standard_cents INTEGER NOT NULL DEFAULT 0, "
       "zero_rated_cents INTEGER NOT NULL DEFAULT 0, exempt_cents INTEGER NOT NULL DEFAULT 0)",
       {}},
      {"control_account_cash",
       "CREATE TABLE IF NOT EXISTS control_account_cash ("
       "entry_id INTEGER NOT NULL PRIMARY KEY, receivables_credit_cents INTEGER NOT NULL DEFAULT 0, "
       "payables_debit_cents INTEGER NOT NULL DEFAULT 0)",
       {}},
      {"gst_document_payments",
       "CREATE TABLE IF NOT EXISTS gst_document_payments ("
       "date DATE NOT NULL, entry_id INTEGER NOT NULL, document_id INTEGER, "
       "receivables_credit_cents INTEGER NOT NULL DEFAULT 0, payables_debit_cents INTEGER NOT NULL DEFAULT 0, "
       "document_kind TEXT, document_date DATE, total_cents INTEGER, tax_cents INTEGER, standard_cents INTEGER, "
       "zero_rated_cents INTEGER, exempt_cents INTEGER, "
       "PRIMARY KEY (date, entry_id)) WITHOUT ROWID",
       {"CREATE INDEX IF NOT EXISTS ix_gst_document_payments_document ON gst_document_payments (document_id)"}},
  };
}

bool create_gst_document_total_triggers(db::UnitOfWork& unit) {
  return trigger_sql::install_triggers(unit, gst_document_total_triggers());
}

void drop_superseded_gst_payment_rows(db::UnitOfWork& unit) {
  for (const char* trigger : superseded_payment_triggers) {
    unit.connection().exec(std::string("DROP TRIGGER IF EXISTS ") + trigger);
  }
  unit.connection().exec("DROP TABLE IF EXISTS gst_payments");
}

void rebuild_gst_document_totals(db::UnitOfWork& unit) {
  unit.execute("DELETE FROM gst_document_sums");
  const std::string amount = cents("l.amount");
  unit.execute(
      "INSERT INTO gst_document_sums (invoice_id, standard_cents, zero_rated_cents, exempt_cents) "
      "SELECT l.invoice_id, SUM(" +
      amount + " * " + standard("l") + "), SUM(" + amount + " * " + zero_rated("l") + "), SUM(" + amount + " * " +
      exempt("l") + ") FROM invoice_lines l GROUP BY 1");
  unit.execute("DELETE FROM control_account_cash");
  unit.execute(
      "INSERT INTO control_account_cash (entry_id, receivables_credit_cents, payables_debit_cents) "
      "SELECT l.journal_entry_id, SUM((l.account_code = " +
      receivables + ") * (" + cents("l.credit") + " - " + cents("l.debit") + ")), SUM((l.account_code = " + payables +
      ") * (" + cents("l.debit") + " - " + cents("l.credit") + ")) FROM journal_lines l WHERE l.account_code IN " +
      control_accounts + " GROUP BY 1");
  // The cash rows just written brought in the payments; written again whole, as the other tables.
  unit.execute("DELETE FROM gst_document_payments");
  unit.execute(payment_row("e", "c", "control_account_cash c JOIN journal_entries e ON e.id = c.entry_id", ""));
}

}  // namespace quorva::models
