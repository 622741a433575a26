/*
 * Builds a data folder by playing two years of a small business through the application's own
 * services. Each day first settles the documents that fall due, then adds random activity until
 * the running entry count reaches that day's share. Bank lines wait in a queue that is imported
 * weekly, and each is then matched to its document or coded to an account. All choices come from
 * one seeded die, so the order of the draws is part of the result: adding, removing or moving a
 * draw changes everything after it for the same seed.
 */
#include "synthetic_ledger.hpp"

#include <SQLiteCpp/Statement.h>

#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "db/unit_of_work.hpp"
#include "models/frame/settings.hpp"
#include "services/bank/bank.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "synthetic_choices.hpp"

namespace quorva::bench {
namespace fs = std::filesystem;

namespace {

// Two runs of 365 days: day 0 is 2024-04-01 and day 729 is 2026-03-31.
constexpr int days_covered = 730;
constexpr const char* user = "bench";
constexpr const char* statement_account = "12-3456-0123456-00";

std::string two_digits(unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// How a posted document is settled, and when.
enum class Settlement { RECORD_FULL, BANK_FULL, PART, VOID };

// Keeps the id and not the loaded document, because its balance and status can change before the
// day comes; settle loads it afresh.
struct DueSettlement {
  long long document_id = 0;
  Settlement how = Settlement::RECORD_FULL;
};

// A statement line waiting for the week's import, and what happens to it once imported.
struct PendingBankLine {
  bank::statements::StatementLine line;
  std::optional<long long> document_id;  // matched to this document; else coded with `form`
  bank::CodingForm form;
};

// Holds the state of one run. A document has at most one settlement planned at a time: a part
// payment or a reversal plans the next one only when it happens. That is why a document whose bank
// line is still queued, and which still shows as owing, is not paid a second time.
class BookWriter {
 public:
  BookWriter(db::UnitOfWork& unit, const SyntheticLedgerOptions& options)
      : unit_(unit), options_(options), dice_(options.seed) {}

  SyntheticLedgerCounts write() {
    set_up_business();
    add_contacts();
    // correct_something works out its dates from the same first day; change both together.
    const clock::Date first = *clock::parse_iso_date("2024-04-01");
    for (int day = 0; day < days_covered; ++day) {
      const clock::Date date = clock::add_days(first, day);
      settle_due(day, date);
      // Multiplying before dividing keeps the shares from drifting: for 100,000 entries the target
      // is 136 after day 0 and exactly 100,000 after day 729. Settlements count too, so a day
      // whose settlements already reach the target gets no new activity.
      const long long target = options_.entries * (day + 1) / days_covered;
      while (counts_.entries < target) new_activity(day, date);
      // Day 729 does not end a week (729 % 7 is 1), so without the second test the lines queued on
      // days 728 and 729 would never be imported.
      if (day % 7 == 6 || day == days_covered - 1) import_and_code_statement();
      // The service calls given commit=false leave their work to this commit, one for each day.
      unit_.commit();
    }
    unit_.commit();
    return counts_;
  }

 private:
  // ---- Setting up ----------------------------------------------------------------------------

  void set_up_business() {
    // Registration for GST starts on the first day of the books, so no entry is dated before it.
    settings::set_many(unit_,
                       {{std::string(models::SettingKey::setup_complete), "true"},
                        {std::string(models::SettingKey::company_name), "Kowhai Studio Limited"},
                        {std::string(models::SettingKey::gst_registered), "true"},
                        {std::string(models::SettingKey::gst_registered_from), "2024-04-01"},
                        {std::string(models::SettingKey::company_gst_number), "123-456-789"}},
                       /*commit=*/false);
  }

  void add_contacts() {
    // The fixed parts keep both lists filled however few entries are asked for, which pick needs
    // since it cannot choose from an empty list. For 100,000 entries this gives 140 customers and
    // 60 suppliers.
    const long long customers = 40 + options_.entries / 1000;
    const long long suppliers = 20 + options_.entries / 2500;
    for (long long i = 0; i < customers + suppliers; ++i) {
      const bool supplier = i >= customers;
      contacts::ContactForm form;
      // The die is rolled for customers only; about one in twenty of them is also a supplier.
      form.type = supplier ? "SUPPLIER" : (dice_.chance(5) ? "BOTH" : "CUSTOMER");
      form.name = std::string(dice_.pick(given_names)) + " " + std::string(dice_.pick(family_names));
      // The running number keeps company names apart when the same two words are picked again.
      form.company_name = std::string(dice_.pick(company_words)) + " " + std::string(dice_.pick(company_trades)) + " " +
                          std::to_string(i + 1) + " Ltd";
      form.email = "accounts" + std::to_string(i + 1) + "@example.co.nz";
      // The remainder keeps the last part at four digits, from 1000 to 9999.
      form.phone = "021 555 " + std::to_string(1000 + i % 9000);
      form.city = std::string(dice_.pick(cities));
      form.payment_terms_days = dice_.pick(std::vector<long long>{7, 14, 20, 30});
      const auto contact = contacts::create_contact(unit_, form);
      (supplier ? suppliers_ : customers_).push_back(contact.id);
      // BOTH arises only for customers, so no id is put in suppliers_ twice.
      if (form.type == "BOTH") suppliers_.push_back(contact.id);
    }
    counts_.contacts = customers + suppliers;
  }

  // ---- A day's new activity ------------------------------------------------------------------

  void new_activity(int day, clock::Date date) {
    // Out of a hundred rolls: 28 invoices, 20 bills, 38 bank lines, 11 manual journals and 3
    // corrections.
    const long long roll = dice_.below(100);
    if (roll < 28) {
      new_document(day, date, models::DocumentKind::INVOICE);
    } else if (roll < 48) {
      new_document(day, date, models::DocumentKind::BILL);
    } else if (roll < 86) {
      new_coded_bank_line(date);
    } else if (roll < 97) {
      new_manual_journal(date);
    } else {
      correct_something(day);
    }
  }

  // Numbers run per week ("INV24W07-2024-001"): the service finds the next number among those
  // sharing a prefix, so a prefix per week keeps that search short in books of a million entries.
  void use_number_prefix(int day, models::DocumentKind kind) {
    // Day 400 is in the second year: 400 % 365 is 35, 35 / 7 + 1 is 6, so an invoice gets
    // "INV25W06". Day 364 falls alone in week 53.
    const std::string prefix = std::string(kind == models::DocumentKind::BILL ? "BIL" : "INV") +
                               (day < 365 ? "24" : "25") + "W" + two_digits(static_cast<unsigned>(day % 365 / 7 + 1));
    // Invoices and bills share this one setting, so it must be right before each create_invoice;
    // it is written only when the kind or the week differs from the last document.
    if (prefix == number_prefix_) return;
    settings::set(unit_, models::SettingKey::invoice_prefix, prefix, /*commit=*/false);
    number_prefix_ = prefix;
  }

  void new_document(int day, clock::Date date, models::DocumentKind kind) {
    const bool bill = kind == models::DocumentKind::BILL;
    use_number_prefix(day, kind);
    invoices::NewDocument document;
    document.contact_id = dice_.pick(bill ? suppliers_ : customers_);
    document.date = date;
    document.kind = kind;
    document.gst_inclusive = dice_.chance(bill ? 40 : 10);
    document.reference = bill ? "SUP-" + std::to_string(dice_.between(10000, 99999)) : "";
    document.post_now = true;
    document.username = user;
    document.commit = false;
    // Repeated values are weights: one or two lines come up twice as often as three or four.
    const int line_count = static_cast<int>(dice_.pick(std::vector<long long>{1, 1, 2, 2, 3, 4}));
    for (int i = 0; i < line_count; ++i) {
      const AccountChoice& choice = dice_.pick(bill ? purchase_lines : sale_lines);
      const long long quantity = dice_.chance(60) ? 1 : dice_.between(2, 12);
      document.lines.push_back({.description = std::string(choice.words),
                                .quantity = std::to_string(quantity),
                                .unit_price = dice_.dollars(15, bill ? 1800 : 2500).to_string(),
                                .account_code = std::string(choice.code),
                                .tax_code = std::string(choice.tax_code)});
    }
    const auto invoice = invoices::create_invoice(unit_, document);
    ++counts_.documents;
    ++counts_.entries;
    plan_settlement(day, invoice.id);
  }

  // Plans 2% of documents to be voided, 5% left unpaid, 8% paid in part, 42% paid through the bank
  // and 43% by a recorded payment. Each delay is at least a day, because today's settlements have
  // already run. A plan that falls after the last day is never carried out, so that document stays
  // open.
  void plan_settlement(int day, long long document_id) {
    const long long roll = dice_.below(100);
    if (roll < 2) {
      due_[day + dice_.between(1, 6)].push_back({document_id, Settlement::VOID});
    } else if (roll < 7) {
      // Never paid: still owing at the end of the books.
    } else if (roll < 15) {
      due_[day + dice_.between(7, 30)].push_back({document_id, Settlement::PART});
    } else if (roll < 57) {
      due_[day + dice_.between(5, 45)].push_back({document_id, Settlement::BANK_FULL});
    } else {
      due_[day + dice_.between(5, 45)].push_back({document_id, Settlement::RECORD_FULL});
    }
  }

  void new_coded_bank_line(clock::Date date) {
    const bool money_in = dice_.chance(25);
    const AccountChoice& choice = dice_.pick(money_in ? bank_takings : bank_spending);
    PendingBankLine pending;
    const Decimal amount = dice_.dollars(3, money_in ? 3000 : 900);
    // Money in is positive and money out negative. The counter gives each of these lines its own
    // reference.
    pending.line = {.date = date,
                    .amount = money_in ? amount : -amount,
                    .description = std::string(choice.words),
                    .reference = "REF" + std::to_string(++bank_reference_)};
    pending.form.account_code = std::string(choice.code);
    pending.form.tax_code = std::string(choice.tax_code);
    statement_.push_back(std::move(pending));
    ++counts_.entries;  // posted when the week's statement is coded
  }

  void new_manual_journal(clock::Date date) {
    const Decimal amount = dice_.dollars(20, 2500);
    std::vector<ledger::LineInput> lines;
    std::string description;
    // The die gives 0 to 5, so `default` is the sixth kind and as likely as the others. Each kind
    // debits and credits the same total.
    switch (dice_.below(6)) {
      case 0:
        description = "Depreciation of equipment";
        lines = {{.account_code = "6-8100", .debit = amount, .tax_code = "EXEMPT"},
                 {.account_code = "1-2100", .credit = amount, .tax_code = "EXEMPT"}};
        break;
      case 1:
        description = "Owner's drawings";
        lines = {{.account_code = "3-3000", .debit = amount, .tax_code = "EXEMPT"},
                 {.account_code = "1-1000", .credit = amount, .tax_code = "EXEMPT"}};
        break;
      case 2:
        description = "Loan interest charged";
        lines = {{.account_code = "6-8000", .debit = amount, .tax_code = "EXEMPT"},
                 {.account_code = "2-1200", .credit = amount, .tax_code = "EXEMPT"}};
        break;
      case 3:
        description = "Prepaid insurance used";
        lines = {{.account_code = "6-4000", .debit = amount, .tax_code = "EXEMPT"},
                 {.account_code = "1-1300", .credit = amount, .tax_code = "EXEMPT"}};
        break;
      // The braces give `split` its own scope; without them the jump to `default` would cross its
      // initialization and not compile.
      case 4: {
        description = "Petty cash purchases";
        // The amount already includes the tax: with GST at 15%, 115.00 gives 100.00 net and 15.00
        // GST, debited separately against a credit of 115.00.
        const auto split = money::split_gst(amount, /*inclusive=*/true);
        lines = {{.account_code = "6-9000", .debit = split.net, .tax_code = "GST", .tax_amount = split.gst},
                 {.account_code = "2-2100", .debit = split.gst, .tax_code = "GST"},
                 {.account_code = "1-1200", .credit = split.total, .tax_code = "EXEMPT"}};
        break;
      }
      default:
        description = "Owner's capital introduced";
        lines = {{.account_code = "1-1000", .debit = amount, .tax_code = "EXEMPT"},
                 {.account_code = "3-1000", .credit = amount, .tax_code = "EXEMPT"}};
    }
    const auto entry = ledger::post_entry(unit_, date, description, "JNL", models::EntryType::MANUAL, lines, user,
                                          /*commit=*/false);
    ++counts_.entries;
    recent_journals_.push_back(entry.id);
    // Only the 50 newest journals stay open to correction, which also bounds the list.
    if (recent_journals_.size() > 50) recent_journals_.pop_front();
  }

  // A correction: a journal voided, or a document's payments reversed to be paid again later.
  void correct_something(int day) {
    // The die is rolled before the list is looked at, so one draw is used either way. With no
    // journal to void, the correction turns to payments.
    if (dice_.chance(70) && !recent_journals_.empty()) {
      const long long id = recent_journals_.back();
      // Taken off the list so that the same journal is not voided twice.
      recent_journals_.pop_back();
      ledger::void_entry(unit_, id, "Posted in error", user, std::nullopt, /*commit=*/false);
      ++counts_.entries;
      return;
    }
    // With nothing to reverse, a manual journal is posted instead, so the call still adds an entry
    // towards the day's target.
    if (recently_paid_.empty()) return new_manual_journal(clock::add_days(*clock::parse_iso_date("2024-04-01"), day));
    const long long id = recently_paid_.back();
    recently_paid_.pop_back();
    auto invoice = invoices::find_invoice(unit_, id);
    if (!invoice) return;
    // Adds the number returned and not 1, since a document paid in part and then in full carries
    // two payments.
    counts_.entries += invoices::reverse_payments(unit_, *invoice, "Payment recorded against the wrong document", user);
    due_[day + dice_.between(3, 10)].push_back({id, Settlement::RECORD_FULL});
  }

  // ---- Settling documents ------------------------------------------------------------------------

  void settle_due(int day, clock::Date date) {
    const auto found = due_.find(day);
    if (found == due_.end()) return;
    // settle may add to due_ during this loop. That is sound because a map insertion moves no
    // other element, and the new day is always later, so the vector being walked does not grow.
    for (const DueSettlement& due : found->second) settle(day, date, due);
    due_.erase(found);
  }

  void settle(int day, clock::Date date, const DueSettlement& due) {
    auto invoice = invoices::find_invoice(unit_, due.document_id);
    // A document that is gone, void or already paid is passed over without counting an entry.
    if (!invoice || invoice->status == models::InvoiceStatus::VOID) return;
    const Decimal owing = invoices::balance_due(*invoice);
    if (owing.sign() <= 0) return;
    const bool bill = invoice->kind == models::DocumentKind::BILL;
    switch (due.how) {
      case Settlement::VOID:
        invoices::void_invoice(unit_, *invoice, "Raised in error", user);
        ++counts_.entries;
        break;
      case Settlement::PART: {
        // Pays 30 to 70 percent of what is owing, rounded to cents: 45 percent of 200.00 is 90.00.
        // A share that rounds to zero is dropped on the next line, and no later payment is
        // planned.
        const Decimal part = money::money(owing * Decimal::scaled(dice_.between(30, 70), -2));
        if (part.sign() <= 0) return;
        invoices::record_payment(unit_, *invoice, date, part.to_string(), "1-1000", user, /*commit=*/false);
        ++counts_.entries;
        due_[day + dice_.between(14, 35)].push_back({invoice->id, Settlement::RECORD_FULL});
        break;
      }
      case Settlement::RECORD_FULL:
        invoices::record_payment(unit_, *invoice, date, std::nullopt, "1-1000", user, /*commit=*/false);
        ++counts_.entries;
        // Remembered so that correct_something can reverse the payment. Documents paid through the
        // bank are not put here.
        recently_paid_.push_back(invoice->id);
        if (recently_paid_.size() > 50) recently_paid_.erase(recently_paid_.begin());
        break;
      // Nothing is posted yet: the document stays owing until import_and_code_statement matches
      // this line to it. Paying a bill takes money out, hence the minus sign.
      case Settlement::BANK_FULL: {
        PendingBankLine pending;
        pending.line = {
            .date = date,
            .amount = bill ? -owing : owing,
            .description = bill ? "ONLINE PAYMENT " + invoice->reference : "DIRECT CREDIT " + invoice->invoice_number,
            .reference = invoice->invoice_number};
        pending.document_id = invoice->id;
        statement_.push_back(std::move(pending));
        ++counts_.entries;  // posted when the week's statement is matched
        break;
      }
    }
  }

  // ---- The weekly statement ---------------------------------------------------------------------

  long long highest_bank_line_id() {
    // COALESCE turns the NULL that MAX gives for an empty table into 0, so the first import takes
    // in all ids above 0.
    SQLite::Statement query(unit_.connection(), "SELECT COALESCE(MAX(id), 0) FROM bank_transactions");
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  // Imports the queued lines, then finds their rows again as the ids above the highest one from
  // before. The pairing is by position: ids[i] belongs to statement_[i], so the queue must keep
  // its order and nothing else may add bank transactions in between.
  void import_and_code_statement() {
    if (statement_.empty()) return;
    std::vector<bank::statements::StatementLine> rows;
    for (const PendingBankLine& pending : statement_) rows.push_back(pending.line);
    const long long before = highest_bank_line_id();
    // Every line must become a row; one skipped as a duplicate would make the counts below differ.
    bank::statements::import_transactions(unit_, rows, statement_account, /*allow_duplicates=*/true);

    std::vector<long long> ids;
    SQLite::Statement query(unit_.connection(), "SELECT id FROM bank_transactions WHERE id > ? ORDER BY id");
    query.bind(1, static_cast<int64_t>(before));
    while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
    // Stops before any line is matched or coded, since a missing row would shift the later ids
    // onto the wrong lines.
    if (ids.size() != statement_.size()) throw std::runtime_error("the weekly statement did not import whole");

    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto line = models::load_bank_transaction(unit_, ids[i]);
      if (statement_[i].document_id) {
        bank::match_bank_line(unit_, *line, *statement_[i].document_id, user);
      } else {
        bank::code_bank_line(unit_, *line, statement_[i].form, user);
      }
    }
    counts_.bank_lines += static_cast<long long>(ids.size());
    statement_.clear();
    // Compares whole hundred thousands: going from 99,800 to 100,250 moves the quotient from 0 to
    // 1 and prints, while 100,250 to 101,000 stays silent.
    if (options_.progress && counts_.entries / 100000 != reported_ / 100000) {
      std::cerr << "  " << counts_.entries << " entries" << std::endl;
    }
    reported_ = counts_.entries;
  }

  db::UnitOfWork& unit_;
  // A reference, so the caller's options must outlive the writer.
  const SyntheticLedgerOptions& options_;
  Dice dice_;
  // `entries` runs ahead of the database, since queued bank lines are counted before they are
  // posted.
  SyntheticLedgerCounts counts_;
  std::vector<long long> customers_, suppliers_;
  std::map<int, std::vector<DueSettlement>> due_;  // by day from the first
  std::vector<PendingBankLine> statement_;
  std::deque<long long> recent_journals_;
  std::vector<long long> recently_paid_;
  std::string number_prefix_;
  long long bank_reference_ = 0;
  long long reported_ = 0;
};

}  // namespace

SyntheticLedgerCounts write_synthetic_ledger(const fs::path& folder, const SyntheticLedgerOptions& options) {
  // Whatever the folder held is deleted, so two runs never mix in one database.
  fs::remove_all(folder);
  fs::create_directories(folder / "backups");
  const std::string location = "sqlite:///" + (folder / "quorva.db").string();
  db::ConnectionPool pool(location);
  // The tables must exist before the writer's first setting is stored.
  migrations::run_migrations(pool);

  {
    // The pool hands this connection to the unit below. A fixture need not wait for the disk at
    // each commit; the setting must be made outside a transaction.
    auto connection = pool.acquire();
    connection->exec("PRAGMA synchronous=OFF");
    connection->exec("PRAGMA cache_size=-262144");
    pool.release(std::move(connection));
  }
  db::UnitOfWork unit(pool);
  SyntheticLedgerCounts counts = BookWriter(unit, options).write();
  // Replaces the writer's running tally with the number of entries really in the table.
  SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM journal_entries");
  query.executeStep();
  counts.entries = query.getColumn(0).getInt64();
  unit.commit();
  return counts;
}

}  // namespace quorva::bench
