#include "services/practice/practice_books/practice_books.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/text.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "services/bank/coding.hpp"
#include "services/bank/matching.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/transactions/transactions.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/tax/gst_periods/gst_periods.hpp"

namespace quorva::practice_books {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view owner = "owner";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("Cannot read " + path.string() + ".");
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string text_of(const json& item, const char* name, std::string fallback = "") {
  auto found = item.find(name);
  if (found == item.end() || found->is_null()) return fallback;
  if (found->is_string()) return found->get<std::string>();
  return found->dump();
}

clock::Date date_of(const json& item, const char* name, const std::string& where) {
  auto date = clock::parse_iso_date(text_of(item, name));
  if (!date) throw BuildError(where + ": \"" + name + "\" is not a date.");
  return *date;
}

Decimal amount_of(const json& item, const char* name, const std::string& where) {
  auto amount = Decimal::from_string(text_of(item, name));
  if (!amount) throw BuildError(where + ": \"" + name + "\" is not an amount.");
  return *amount;
}

// Runs one step, naming the item in any refusal.
template <typename Step>
void step(const std::string& where, Step&& work) {
  try {
    work();
  } catch (const BuildError&) {
    throw;
  } catch (const std::exception& error) {
    throw BuildError(where + ": " + error.what());
  }
}

void apply_settings(db::UnitOfWork& unit, const json& data) {
  std::map<std::string, std::string> values;
  const json stored = data.value("settings", json::object());
  for (const auto& [key, value] : stored.items()) {
    values[key] = value.is_string() ? value.get<std::string>() : value.dump();
  }
  values["setup_complete"] = "true";
  settings::set_many(unit, values);
}

std::map<std::string, long long> add_contacts(db::UnitOfWork& unit, const json& data) {
  std::map<std::string, long long> ids;
  for (const json& item : data.value("contacts", json::array())) {
    contacts::ContactForm form;
    form.name = text_of(item, "name");
    form.type = text::to_upper(text_of(item, "type", "CUSTOMER"));
    form.email = text_of(item, "email");
    form.phone = text_of(item, "phone");
    form.company_name = text_of(item, "company");
    form.city = text_of(item, "city");
    form.gst_number = text_of(item, "gst_number");
    form.payment_terms_days = item.value("terms", 20LL);
    step("contact " + form.name, [&] { ids[form.name] = contacts::create_contact(unit, form).id; });
  }
  return ids;
}

// A bank line that pays a document: a text the line contains, and the document.
struct PaidBy {
  std::string text;
  long long document_id = 0;
};

std::vector<PaidBy> add_documents(db::UnitOfWork& unit, const json& data,
                                  const std::map<std::string, long long>& contact_ids) {
  std::vector<PaidBy> paid_by;
  int index = 0;
  for (const json& item : data.value("documents", json::array())) {
    const std::string where = "document " + std::to_string(++index) + " (" + text_of(item, "date") + ")";
    invoices::NewDocument document;
    const std::string contact = text_of(item, "contact");
    auto found = contact_ids.find(contact);
    if (found == contact_ids.end()) throw BuildError(where + ": no contact called " + contact + ".");
    document.contact_id = found->second;
    document.kind =
        text_of(item, "kind", "invoice") == "bill" ? models::DocumentKind::BILL : models::DocumentKind::INVOICE;
    document.date = date_of(item, "date", where);
    if (item.contains("due")) document.due_date = date_of(item, "due", where);
    document.reference = text_of(item, "reference");
    document.notes = text_of(item, "notes");
    document.gst_inclusive = item.value("gst_inclusive", false);
    document.post_now = true;
    document.username = std::string(owner);
    for (const json& line : item.value("lines", json::array())) {
      if (!line.is_array() || line.size() < 4) throw BuildError(where + ": a line needs four parts.");
      document.lines.push_back({line[0].get<std::string>(),
                                line[1].is_string() ? line[1].get<std::string>() : line[1].dump(),
                                line[2].get<std::string>(), line[3].get<std::string>(),
                                line.size() > 4 ? line[4].get<std::string>() : std::string("GST")});
    }
    step(where, [&] {
      models::Invoice made = invoices::create_invoice(unit, document);
      if (item.contains("void")) invoices::void_invoice(unit, made, text_of(item, "void"), std::string(owner));
      if (item.contains("bank")) paid_by.push_back({text_of(item, "bank"), made.id});
      paid_by.push_back({made.invoice_number, made.id});
    });
  }
  return paid_by;
}

void add_transactions(db::UnitOfWork& unit, const json& data) {
  for (const json& item : data.value("transactions", json::array())) {
    const std::string where = "transaction " + text_of(item, "description") + " (" + text_of(item, "date") + ")";
    transactions::TransactionForm form;
    form.type = text_of(item, "type", "expense");
    form.amount = amount_of(item, "amount", where);
    form.description = text_of(item, "description");
    form.reference = text_of(item, "reference");
    form.debit_account = text_of(item, "debit");
    form.credit_account = text_of(item, "credit");
    form.tax_code = text_of(item, "tax_code", "GST");
    const clock::Date date = date_of(item, "date", where);
    step(where, [&] { transactions::record_transaction(unit, date, form, owner); });
  }
}

bool mentions(const models::BankTransaction& line, const std::string& text) {
  if (text.empty()) return false;
  const std::string wanted = text::to_lower(text);
  return text::to_lower(line.description).find(wanted) != std::string::npos ||
         text::to_lower(line.reference).find(wanted) != std::string::npos;
}

// The open document of the right direction that the line names (its "bank" text or its number).
std::optional<long long> document_named(db::UnitOfWork& unit, const models::BankTransaction& line,
                                        const std::vector<PaidBy>& paid_by) {
  const models::DocumentKind kind = line.is_money_in() ? models::DocumentKind::INVOICE : models::DocumentKind::BILL;
  const std::vector<models::OpenDocument> open = bank::offered_documents(unit, kind, {}).documents;
  for (const PaidBy& candidate : paid_by) {
    if (!mentions(line, candidate.text)) continue;
    for (const models::OpenDocument& document : open) {
      if (document.id == candidate.document_id) return document.id;
    }
  }
  return std::nullopt;
}

long long add_statement(db::UnitOfWork& unit, const json& data, const fs::path& folder,
                        const std::vector<PaidBy>& paid_by) {
  if (!data.contains("statement")) return 0;
  const json& statement = data["statement"];
  const fs::path file = folder / text_of(statement, "file");
  const bank::statements::ParseResult parsed = bank::statements::parse_csv(bank::statements::decode(read_file(file)));
  if (!parsed.usable() || parsed.skipped_rows > 0) {
    throw BuildError(file.filename().string() + ": " +
                     (parsed.skipped.empty() ? parsed.summary() : parsed.skipped.front()));
  }
  const auto counts = bank::statements::import_transactions(unit, parsed.transactions, text_of(statement, "account"));
  // Oldest first, so each payment finds the documents as they stood on its day.
  std::vector<bank::ListedLine> lines = bank::list_bank_lines(unit, bank::BankLineView::to_code);
  if (static_cast<int>(lines.size()) != counts.imported) {
    throw BuildError(file.filename().string() + ": more lines than one page of the bank screen.");
  }
  std::reverse(lines.begin(), lines.end());
  for (const bank::ListedLine& listed : lines) {
    const models::BankTransaction& line = listed.line;
    const std::string where = file.filename().string() + " line " + line.date + " " + line.description;
    step(where, [&] {
      if (auto document = document_named(unit, line, paid_by)) {
        bank::match_bank_line(unit, line, *document, owner);
        return;
      }
      for (const json& rule : statement.value("rules", json::array())) {
        if (!mentions(line, text_of(rule, "contains"))) continue;
        bank::CodingForm form;
        form.account_code = text_of(rule, "account");
        form.tax_code = text_of(rule, "tax_code", "GST");
        form.description = text_of(rule, "description");
        bank::code_bank_line(unit, line, form, owner);
        return;
      }
    });
  }
  return counts.imported;
}

void add_gst_periods(db::UnitOfWork& unit, const json& data) {
  for (const json& item : data.value("gst_periods", json::array())) {
    const std::string where = "GST period " + text_of(item, "start");
    const clock::Date start = date_of(item, "start", where);
    const clock::Date end = date_of(item, "end", where);
    step(where, [&] {
      gst_periods::check_range_to_save(unit, start, end);
      const models::GstPeriod saved = gst_periods::save_period(unit, start, end, text_of(item, "notes"));
      if (item.contains("filed")) gst_periods::mark_period_filed(unit, saved.id, date_of(item, "filed", where));
    });
  }
}

long long count_rows(db::UnitOfWork& unit, const std::string& sql) {
  SQLite::Statement query(unit.connection(), sql);
  return query.executeStep() ? query.getColumn(0).getInt64() : 0;
}

}  // namespace

BuiltCounts build(const fs::path& data_file, const fs::path& database) {
  const json data = json::parse(read_file(data_file), nullptr, false);
  if (data.is_discarded() || !data.is_object()) throw BuildError(data_file.string() + " is not a JSON object.");
  std::error_code error;
  if (fs::exists(database, error)) throw BuildError(database.string() + " exists already.");

  db::ConnectionPool pool("sqlite:///" + database.string());
  migrations::run_migrations(pool);
  BuiltCounts counts;
  {
    db::UnitOfWork unit(pool);
    unit.begin_writing();
    apply_settings(unit, data);
    const auto contact_ids = add_contacts(unit, data);
    const std::vector<PaidBy> paid_by = add_documents(unit, data, contact_ids);
    add_transactions(unit, data);
    counts.bank_lines = add_statement(unit, data, data_file.parent_path(), paid_by);
    add_gst_periods(unit, data);
    counts.entries = count_rows(unit, "SELECT COUNT(*) FROM journal_entries WHERE status != 'DRAFT'");
    counts.documents = count_rows(unit, "SELECT COUNT(*) FROM invoices");
    counts.contacts = count_rows(unit, "SELECT COUNT(*) FROM contacts");
    unit.end_writing();
    unit.close();
  }
  pool.close_all();
  // One file, no write-ahead log beside it: the program copies it as it is.
  {
    SQLite::Database connection(database.string(), SQLite::OPEN_READWRITE);
    connection.exec("PRAGMA journal_mode=DELETE");
    connection.exec("VACUUM");
  }
  return counts;
}

}  // namespace quorva::practice_books
