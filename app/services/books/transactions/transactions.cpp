/*
 * Turns the plain form a user fills in into double-entry lines and back again, and records,
 * corrects, voids and lists the resulting journal entries. A form goes through build_lines, which
 * picks accounts and GST from the chosen kind, and on to the ledger; form_for_entry makes the
 * reverse trip, and form_reproduces_entry tells whether accounts and amounts survived it. A
 * correction is a reversal plus a replacement, committed together in the caller's unit of work.
 * document_link guards both correcting and voiding, so entries that belong to an invoice or bill
 * are refused before anything is written.
 */
#include "services/books/transactions/transactions.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <set>

#include "core/text.hpp"
#include "db/schema.hpp"
#include "db/settings_store.hpp"
#include "models/books/account.hpp"
#include "models/sales/contact.hpp"
#include "models/sales/invoice.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/money/money.hpp"

namespace quorva::transactions {

using ledger::LineInput;
using models::EntryStatus;
using models::EntryType;
using models::FixedAccount;
using models::JournalLine;
using nlohmann::json;

namespace {

// Codes that say "no GST on this" and that a line may carry as the user chose them.
bool is_no_gst_code(std::string_view code) { return code == "ZERO" || code == "EXEMPT" || code == "OUTSIDE"; }

// The bank, debtors, creditors and the bank loan settle a transaction: GST belongs to the other
// side, never to these, whatever GST code they were given.
bool settles_only(std::string_view code) {
  return code == FixedAccount::bank || code == FixedAccount::receivables || code == FixedAccount::payables ||
         code == "2-1200";
}

// Lets return_bank_lines work on a database without the bank table, where preparing its UPDATE
// would fail.
bool has_table(db::UnitOfWork& unit, std::string_view name) {
  const std::vector<std::string> tables = db::existing_tables(unit);
  return std::find(tables.begin(), tables.end(), name) != tables.end();
}

// The contact a line may name: the field read as a whole number that names a contact. Anything
// else (blank, "abc", a number too large, a contact that does not exist) is no contact, so a
// stale or hand-made form cannot leave a line pointing at nobody.
std::optional<long long> contact_from_field(db::UnitOfWork& unit, std::string_view field) {
  // all_of is true for an empty range, so a blank field needs its own test. The digit test also
  // turns away signs and inner spaces.
  if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  long long id = 0;
  // The contact is looked up only after the parse succeeds, since id means nothing otherwise.
  if (!text::parse_whole_number(field, id) || !models::load_contact(unit, id)) return std::nullopt;
  return id;
}

std::string gst_line_description(const std::string& description) {
  return "GST on " + (description.empty() ? std::string("transaction") : description);
}

// MANUAL and REVERSAL are not document types here; a reversal may still belong to a document
// through the entry it reverses, which document_link finds out.
bool is_document_type(EntryType type) {
  return type == EntryType::INVOICE || type == EntryType::BILL || type == EntryType::PAYMENT;
}

// The invoice number of a document, when there is such a document.
std::optional<std::string> invoice_number(db::UnitOfWork& unit, long long document_id) {
  std::optional<models::Invoice> invoice = models::load_invoice(unit, document_id);
  if (!invoice) return std::nullopt;
  return invoice->invoice_number;
}

// Every bank statement line coded to the entry goes back to the list of lines to code.
int return_bank_lines(db::UnitOfWork& unit, long long entry_id) {
  // Runs in the caller's unit of work without committing, so void_transaction can commit it
  // together with the reversal.
  if (!has_table(unit, "bank_transactions")) return 0;
  return unit.execute(
      "UPDATE bank_transactions SET journal_entry_id = NULL, is_reconciled = 0 WHERE journal_entry_id = ?",
      static_cast<int64_t>(entry_id));
}

// Gives a match anywhere in the text. The escaping works only together with the ESCAPE clause in
// page_ids, so the two have to change together.
std::string like_pattern(std::string_view search) {
  // The user's % and _ are letters to look for, not wildcards.
  return "%" + text::like_literal(search) + "%";
}

// Where a page starts: an entry's place in the list order.
struct Cursor {
  // Many entries can share a date, so the id is needed to make the place exact.
  std::string date;
  long long id = 0;
};

// The caller passes an id alone and the date is read from the entry itself. No id, or an id that
// no longer exists, gives no cursor, and list_entries then starts from the top.
std::optional<Cursor> cursor_at(db::UnitOfWork& unit, std::optional<long long> id) {
  if (!id) return std::nullopt;
  SQLite::Statement query(unit.connection(), "SELECT date FROM journal_entries WHERE id = ?");
  query.bind(1, static_cast<int64_t>(*id));
  if (!query.executeStep()) return std::nullopt;
  return Cursor{query.getColumn(0).getString(), *id};
}

struct ListFilter {
  // Empty can stand for no search because like_pattern adds its wildcards even around empty text.
  std::string pattern;              // LIKE pattern, empty for no search
  std::optional<std::string> type;  // an entry type name
};

// The ids of up to `limit` entries matching the filter, beyond the cursor: older ones in list
// order, or (newer) the ones just above it, nearest first. Only indexed columns decide the order,
// so SQLite walks the date index (or the type and date index) and stops after `limit` rows.
std::vector<long long> page_ids(db::UnitOfWork& unit, const ListFilter& filter, const std::optional<Cursor>& cursor,
                                bool newer, int limit) {
  // The constant condition lets every later one begin with AND, whichever of them are present.
  std::string sql = "SELECT id FROM journal_entries WHERE 1 = 1";
  if (filter.type) sql += " AND entry_type = ?";
  if (!filter.pattern.empty()) sql += " AND (description LIKE ? ESCAPE '\\' OR reference LIKE ? ESCAPE '\\')";
  if (cursor) {
    // The first date test bounds the index range; the bracket then settles ties on the cursor's
    // own date. Going older from 2026-04-10 with id 57, id 56 of that day passes, id 90 of
    // 2026-04-09 passes on its date, and 57 itself does not.
    sql += newer ? " AND date >= ? AND (date > ? OR id > ?)" : " AND date <= ? AND (date < ? OR id < ?)";
  }
  sql += newer ? " ORDER BY date ASC, id ASC" : " ORDER BY date DESC, id DESC";
  sql += " LIMIT ?";
  SQLite::Statement query(unit.connection(), sql);
  // The placeholders are positional, so the binds must follow the order in which the conditions
  // were appended. With a type, a search and a cursor: type 1, pattern 2 and 3, date 4 and 5, id
  // 6, limit 7.
  int index = 1;
  if (filter.type) query.bind(index++, *filter.type);
  if (!filter.pattern.empty()) {
    query.bind(index++, filter.pattern);
    query.bind(index++, filter.pattern);
  }
  if (cursor) {
    query.bind(index++, cursor->date);
    query.bind(index++, cursor->date);
    query.bind(index++, static_cast<int64_t>(cursor->id));
  }
  query.bind(index, limit);
  std::vector<long long> ids;
  while (query.executeStep()) ids.push_back(query.getColumn(0).getInt64());
  // For newer pages the ids are in ascending order, nearest to the cursor first, and the caller
  // has to reverse them for display.
  return ids;
}

// How many entries there are (of one type), up to the limit: a walk over an index that stops
// after `limit` + 1 rows, however large the books.
EntryCount count_entries(db::UnitOfWork& unit, const std::optional<std::string>& type, long long limit) {
  SQLite::Statement query(unit.connection(),
                          type ? "SELECT COUNT(*) FROM (SELECT 1 FROM journal_entries WHERE entry_type = ? LIMIT ?)"
                               : "SELECT COUNT(*) FROM (SELECT 1 FROM journal_entries LIMIT ?)");
  int index = 1;
  if (type) query.bind(index++, *type);
  // The one extra row tells a full count from a cut one: with a limit of 1000, 1000 entries give
  // 1000 exactly, while 1001 or more give 1000 with the flag set.
  query.bind(index, static_cast<int64_t>(limit + 1));
  query.executeStep();
  const long long counted = query.getColumn(0).getInt64();
  return counted > limit ? EntryCount{limit, true} : EntryCount{counted, false};
}

// Callers run this before they write, so an unknown id ends in an error with nothing to undo.
JournalEntry require_entry(db::UnitOfWork& unit, long long entry_id) {
  std::optional<JournalEntry> entry = models::load_entry(unit, entry_id);
  if (!entry) throw ledger::LedgerError("That entry does not exist.");
  return *entry;
}

// The sum of the entry's credits, rounded to the cent (the ledger gives the debits as its total).
Decimal credit_total(const JournalEntry& entry) {
  // Computed apart from the debit total so that entry_record can show both sides, even of an entry
  // where they differ.
  std::vector<double> credits;
  for (const JournalLine& line : entry.lines) credits.push_back(line.credit);
  return money::total(credits);
}

// An absent value stays in the record as null instead of dropping its key.
json nullable(const std::optional<long long>& value) { return value ? json(*value) : json(nullptr); }

}  // namespace

// ---- The kinds of transaction --------------------------------------------------------------

const std::vector<TransactionKind>& transaction_kinds() {
  // The order matters beyond the screen: form_for_entry takes the first kind that fits. The two
  // account codes are debit then credit, and the two flags are income then may_carry_gst. The
  // static vector is built once, so the references kind_for returns stay valid.
  static const std::vector<TransactionKind> kinds = {
      {"sale", "Money received from a customer", "You were paid for something you sold or a service you provided.",
       "1-1000", "4-1000", true, true},
      {"expense", "Money paid out of the business",
       "You paid for something the business needs, straight from the bank.", "6-9000", "1-1000", false, true},
      {"bill", "A bill you have not paid yet", "You have been invoiced but the money has not left your account.",
       "6-9000", "2-1000", false, true},
      {"invoice_awaiting", "An invoice you have sent but not been paid for",
       "You have billed a customer and are waiting for the money.", "1-1100", "4-1000", true, true},
      {"gst_free", "Something with no GST", "Interest, bank fees, wages or residential rent - no GST applies.",
       "6-8000", "1-1000", false, false},
      {"drawings", "Money you took out for yourself", "Owner drawings are not a business expense and have no GST.",
       "3-3000", "1-1000", false, false},
      {"capital", "Money you put into the business", "Owner capital is not income and has no GST.", "1-1000", "3-1000",
       false, false},
      {"other", "Something else (I will choose the accounts)",
       "For adjustments and anything the other options do not cover.", "1-1000", "4-4000", true, true},
  };
  return kinds;
}

const TransactionKind& kind_for(std::string_view key) {
  for (const TransactionKind& kind : transaction_kinds()) {
    if (kind.key == key) return kind;
  }
  // An unknown or empty key is treated as an expense. The recursion ends because "expense" is in
  // the table; removing or renaming that row would make it endless.
  return kind_for("expense");
}

// The record's keys differ from the field names: debit, credit and gst stand for debit_account,
// credit_account and may_carry_gst.
json kind_record(const TransactionKind& kind) {
  return json{{"key", std::string(kind.key)},
              {"label", std::string(kind.label)},
              {"help", std::string(kind.help)},
              {"debit", std::string(kind.debit_account)},
              {"credit", std::string(kind.credit_account)},
              {"income", kind.income},
              {"gst", kind.may_carry_gst}};
}

json kind_records() {
  json records = json::array();
  for (const TransactionKind& kind : transaction_kinds()) records.push_back(kind_record(kind));
  return records;
}

// ---- Turning a form into lines ---------------------------------------------------------------

std::vector<LineInput> build_lines(db::UnitOfWork& unit, const TransactionForm& form, bool gst_registered) {
  // The kind supplies default accounts, says which side is the business side, and says whether GST
  // may arise. Nothing is written here, so form_reproduces_entry can use it as a trial run.
  const TransactionKind& kind = kind_for(form.type);
  if (form.amount.sign() <= 0) throw TransactionError("Enter an amount greater than zero.");
  if (form.amount > largest_amount) throw TransactionError("Enter an amount below $1,000,000,000.");

  // Trimmed first, so a field of spaces counts as blank and takes the default account of the kind.
  const std::string typed_debit = text::trim(form.debit_account);
  const std::string typed_credit = text::trim(form.credit_account);
  const std::string debit_code = typed_debit.empty() ? std::string(kind.debit_account) : typed_debit;
  const std::string credit_code = typed_credit.empty() ? std::string(kind.credit_account) : typed_credit;

  // Income is earned on the credit side and spending falls on the debit side; the opposite account
  // is where the money moves or is owed. GST is decided from the business side alone.
  const std::string& business_code = kind.income ? credit_code : debit_code;
  const std::optional<models::Account> business_account = accounts::find_account(unit, business_code);
  // An account that is not found is treated as carrying GST here; this function does not reject
  // it.
  const std::string business_gst_code = business_account ? business_account->gst_code : "GST";

  // All five conditions have to hold. A user who picks "other" and credits 1-1100 to record a
  // customer's payment gets no GST even with the code "GST", because that account only settles.
  const bool gst_applies = gst_registered && kind.may_carry_gst && form.tax_code == "GST" &&
                           business_gst_code == "GST" && !settles_only(business_code);
  // Without GST the net and the total are both the rounded amount and the GST is zero, so the line
  // building below needs no second form. With GST, a treatment other than "inclusive" is passed on
  // as not inclusive.
  const money::GstSplit split =
      gst_applies ? money::split_gst(form.amount, form.gst_treatment == "inclusive")
                  : money::GstSplit{money::money(form.amount), money::ZERO, money::money(form.amount)};

  // A zero-rated or outside-GST choice is kept as chosen: a zero-rated sale still belongs in the
  // GST return's sales boxes, which an EXEMPT line would leave out.
  std::string tax_code = "EXEMPT";
  if (gst_applies) {
    tax_code = "GST";
  } else if (is_no_gst_code(form.tax_code)) {
    tax_code = form.tax_code;
  } else if (is_no_gst_code(business_gst_code)) {
    // Reached when the form did not name a no-GST code itself. A form that says "GST" on an
    // account coded ZERO gives ZERO; the same form on a GST account of an unregistered business
    // stays EXEMPT.
    tax_code = business_gst_code;
  }

  const std::optional<long long> contact = contact_from_field(unit, text::trim(form.contact_id));
  const std::string description = text::trim(form.description);
  // When the split comes to zero GST the extra line is left out, as it would have neither a debit
  // nor a credit. The other lines keep the code GST.
  const bool gst_line = gst_applies && !split.gst.is_zero();

  // The order of the lines is part of the result: form_reproduces_entry compares them by position,
  // and form_for_entry reads the code of the first one.
  std::vector<LineInput> lines;
  if (kind.income) {
    // The settling side takes the whole amount and the credits share it: a split of 100.00 net and
    // 15.00 GST debits 115.00 here and credits 100.00 and 15.00 below.
    lines.push_back({.account_code = debit_code,
                     .debit = split.total,
                     .description = description,
                     .contact_id = contact,
                     .tax_code = tax_code,
                     .tax_amount = gst_applies ? split.gst : money::ZERO});
    lines.push_back(
        {.account_code = credit_code, .credit = split.net, .description = description, .tax_code = tax_code});
    if (gst_line) {
      lines.push_back({.account_code = std::string(FixedAccount::gst_collected),
                       .credit = split.gst,
                       .description = gst_line_description(description),
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
  } else {
    // The mirror of the income case: net and GST are debited apart and the last line credits their
    // total. The contact goes on the debit line in both branches, so here it sits beside the
    // business account.
    lines.push_back({.account_code = debit_code,
                     .debit = split.net,
                     .description = description,
                     .contact_id = contact,
                     .tax_code = tax_code});
    if (gst_line) {
      lines.push_back({.account_code = std::string(FixedAccount::gst_paid),
                       .debit = split.gst,
                       .description = gst_line_description(description),
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
    lines.push_back(
        {.account_code = credit_code, .credit = split.total, .description = description, .tax_code = tax_code});
  }
  return lines;
}

// Works backwards from the stored lines and can lose detail, for instance when an entry has
// several debit lines. form_reproduces_entry is the test of whether the resulting form stands for
// the whole entry.
TransactionForm form_for_entry(db::UnitOfWork& unit, const JournalEntry& entry) {
  TransactionForm form;
  form.amount = ledger::entry_total(entry);
  form.description = entry.description;
  form.reference = entry.reference;
  form.gst_treatment = "inclusive";  // the total holds the GST, and splitting it again gives the same net

  // These point into the entry's own lines, so they hold as long as the caller's entry does.
  const JournalLine* debit_line = nullptr;
  const JournalLine* credit_line = nullptr;
  bool gst_collected = false;
  bool gst_paid = false;
  for (const JournalLine& line : entry.lines) {
    const bool is_debit = money::to_decimal(line.debit).sign() > 0;
    const bool is_credit = money::to_decimal(line.credit).sign() > 0;
    // The GST accounts count as GST only on the side build_lines puts them. A debit to the GST
    // collected account, say, is taken as an ordinary debit line.
    if (is_credit && line.account_code == FixedAccount::gst_collected) {
      gst_collected = true;
    } else if (is_debit && line.account_code == FixedAccount::gst_paid) {
      gst_paid = true;
    } else if (is_debit && !debit_line) {
      debit_line = &line;
    } else if (is_credit && !credit_line) {
      credit_line = &line;
    }
    // The first contact on any line wins, whichever side it is on.
    if (line.contact_id && form.contact_id.empty()) form.contact_id = std::to_string(*line.contact_id);
  }
  // A side without a line leaves the field blank, and build_lines would then fill in the default
  // account of the kind.
  form.debit_account = debit_line ? debit_line->account_code : "";
  form.credit_account = credit_line ? credit_line->account_code : "";
  const bool has_gst = gst_collected || gst_paid;
  const std::string first_code = entry.lines.empty() ? "GST" : entry.lines.front().tax_code;
  // A GST line outweighs the code of the first line. Without one, ZERO, EXEMPT or OUTSIDE is kept,
  // and any other code is read as "GST".
  form.tax_code = has_gst || !is_no_gst_code(first_code) ? "GST" : first_code;

  // Income puts GST on 2-2000 and the business account on the credit side; without a GST line,
  // an income account on the credit side tells the same.
  bool income = gst_collected;
  if (!has_gst && credit_line) {
    std::optional<models::Account> credit_account = accounts::find_account(unit, credit_line->account_code);
    income = credit_account && credit_account->type == models::AccountType::REVENUE;
  }
  // The fallbacks agree with the direction found: "other" is an income kind and "expense" is not.
  // build_lines therefore looks at the right side for the business account even when no kind
  // matches the pair.
  std::string_view key = income ? "other" : "expense";
  for (const TransactionKind& kind : transaction_kinds()) {
    // A kind that may not carry GST is passed over when the entry has a GST line. Debit 3-3000 and
    // credit 1-1000 without GST gives "drawings"; the same pair with GST paid falls back to
    // "expense".
    if (kind.income == income && (kind.may_carry_gst || !has_gst) && kind.debit_account == form.debit_account &&
        kind.credit_account == form.credit_account) {
      key = kind.key;
      break;
    }
  }
  form.type = std::string(key);
  return form;
}

// Builds the lines again under the given registration and compares accounts and amounts one by
// one. Descriptions, contacts and tax codes are not compared, so a true result says nothing about
// them.
bool form_reproduces_entry(db::UnitOfWork& unit, const JournalEntry& entry, const TransactionForm& form,
                           bool gst_registered) {
  std::vector<LineInput> lines;
  try {
    lines = build_lines(unit, form, gst_registered);
  } catch (const TransactionError&) {
    // build_lines refuses amounts of zero or less and those above the largest allowed, so an entry
    // with such a total cannot be expressed as a form.
    return false;
  }
  // Must come before the loop, which uses one index for both lists.
  if (lines.size() != entry.lines.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const JournalLine& stored = entry.lines[i];
    // Stored amounts are doubles; they are turned into decimals first so that the comparison is
    // exact.
    if (lines[i].account_code != stored.account_code || lines[i].debit != money::to_decimal(stored.debit) ||
        lines[i].credit != money::to_decimal(stored.credit)) {
      return false;
    }
  }
  return true;
}

// ---- Recording, correcting, voiding ----------------------------------------------------------

JournalEntry record_transaction(db::UnitOfWork& unit, clock::Date date, const TransactionForm& form,
                                std::string_view user_name) {
  // Uses the registration as it stands now, not as it stood on the date of the transaction.
  const std::vector<LineInput> lines = build_lines(unit, form, settings::is_gst_registered(unit));
  return ledger::post_entry(unit, date, form.description, form.reference, EntryType::MANUAL, lines, user_name);
}

Correction correct_transaction(db::UnitOfWork& unit, long long entry_id, clock::Date date, const TransactionForm& form,
                               std::string_view user_name) {
  const JournalEntry entry = require_entry(unit, entry_id);
  // Only a posted entry can be corrected. This and the document check come before any line is
  // built, so these refusals take priority over mistakes in the form.
  if (entry.status != EntryStatus::POSTED) throw NotEditable();
  if (std::optional<DocumentLink> link = document_link(unit, entry)) throw DocumentLinked(*link);
  const std::vector<LineInput> lines = build_lines(unit, form, settings::is_gst_registered(unit));
  // Checked before the void, so that a refusal leaves the unit of work untouched.
  ledger::validate_lines(lines);
  // The accounts are checked against the books here, while the original entry still stands.
  ledger::validate_accounts(unit, lines);

  // Both or neither: a reversal without its replacement would silently drop the transaction.
  Correction correction;
  // With commit off, the reversal waits in the unit of work. If posting the replacement throws,
  // the commit below is not reached, and the caller must not commit the unit in that state.
  correction.reversal = ledger::void_entry(unit, entry_id, "Corrected by the owner", user_name, std::nullopt,
                                           /*commit=*/false);
  correction.replacement = ledger::post_entry(unit, date, form.description, form.reference, EntryType::MANUAL, lines,
                                              user_name, /*commit=*/false);
  unit.commit();
  return correction;
}

VoidOutcome void_transaction(db::UnitOfWork& unit, long long entry_id, std::string_view reason,
                             std::string_view user_name) {
  const JournalEntry entry = require_entry(unit, entry_id);
  if (std::optional<DocumentLink> link = document_link(unit, entry)) throw DocumentLinked(*link);
  VoidOutcome outcome;
  // Held back until the bank lines are released, so that the one commit covers both. Otherwise a
  // failure in between could leave a bank line reconciled against a voided entry.
  outcome.reversal = ledger::void_entry(unit, entry_id, reason, user_name, std::nullopt, /*commit=*/false);
  outcome.bank_lines_returned = return_bank_lines(unit, entry_id);
  unit.commit();
  return outcome;
}

std::string DocumentLink::message() const {
  return "Entry #" + std::to_string(entry_id) + " belongs to " + document_number +
         ". Reverse the payment or void the document from the invoice page so the document and the ledger stay in "
         "step.";
}

std::string DocumentLink::location() const {
  // Without a known document the user is sent to the list of invoices.
  return document_id ? "/invoices/" + std::to_string(*document_id) : std::string("/invoices");
}

// Gives nothing for an entry that stands on its own, and a link as soon as the entry or one it
// reverses, directly or through further reversals, belongs to a document.
std::optional<DocumentLink> document_link(db::UnitOfWork& unit, const JournalEntry& entry) {
  // Walk up the reversals: undoing a payment's reversal puts money back that the document
  // knows nothing of, just as voiding the payment itself would.
  bool linked = false;
  std::optional<long long> document_id;
  // Guards against reversal links that form a loop: an id met for the second time ends the walk.
  std::set<long long> seen;
  std::optional<JournalEntry> current = entry;
  while (current && seen.insert(current->id).second) {
    // Once set, this stays set for the rest of the walk. A PAYMENT without a document id is
    // therefore still refused, though no document can be named.
    if (is_document_type(current->entry_type) || current->source_invoice_id) linked = true;
    if (current->source_invoice_id) {
      // The nearest document id decides. If entry 42 reverses 41, which reverses payment 40 of
      // document 7, and only 40 holds the id, the walk goes 42, 41, 40 and stops with 7.
      document_id = current->source_invoice_id;
      break;
    }
    if (!current->reversal_of_id) break;
    // If the reversed entry cannot be loaded, current becomes empty and the loop ends with what
    // was found so far.
    current = models::load_entry(unit, *current->reversal_of_id);
  }
  if (!linked) return std::nullopt;

  DocumentLink link;
  // The entry the user asked about, not the one further up the chain where the document was found.
  link.entry_id = entry.id;
  link.document_id = document_id;
  if (!document_id) {
    link.document_number = "an invoice or a bill";
  } else if (std::optional<std::string> number = invoice_number(unit, *document_id)) {
    link.document_number = *number;
  } else {
    // The id is still given when the document itself cannot be loaded, so the user has something
    // to search for.
    link.document_number = "invoice or bill #" + std::to_string(*document_id);
  }
  return link;
}

// Should several entries name the same original, the one with the lowest id is given.
std::optional<long long> reversed_by(db::UnitOfWork& unit, long long entry_id) {
  SQLite::Statement query(unit.connection(),
                          "SELECT id FROM journal_entries WHERE reversal_of_id = ? ORDER BY id LIMIT 1");
  query.bind(1, static_cast<int64_t>(entry_id));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getInt64();
}

// ---- The list -----------------------------------------------------------------------------------

EntryPage list_entries(db::UnitOfWork& unit, const EntryQuery& query) {
  // SQLite takes a negative LIMIT as no limit at all, so a zero or negative page size is raised to
  // 1.
  const int page_size = std::max(1, query.page_size);
  ListFilter filter;
  const std::string search = text::trim(query.search);
  if (!search.empty()) filter.pattern = like_pattern(search);
  // A name that is not an entry type is ignored and the list shows every type, instead of coming
  // back empty.
  if (models::entry_type_named(query.kind)) filter.type = query.kind;

  EntryPage page;
  std::vector<long long> ids;
  // newer_than wins when both are given. If its entry no longer exists, older_than is tried
  // instead.
  std::optional<Cursor> newer_cursor = cursor_at(unit, query.newer_than);
  std::optional<Cursor> older_cursor = newer_cursor ? std::nullopt : cursor_at(unit, query.older_than);
  if (newer_cursor) {
    // One more id than fits is requested to learn whether anything lies beyond the page. With a
    // page size of 50, a 51st id proves there are newer entries still.
    ids = page_ids(unit, filter, newer_cursor, /*newer=*/true, page_size + 1);
    if (static_cast<int>(ids.size()) > page_size) {
      // The surplus id is the one farthest from the cursor, so it is dropped before the reversal
      // puts the page in newest-first order.
      ids.pop_back();
      std::reverse(ids.begin(), ids.end());
      page.has_newer = true;
      page.has_older = true;
    } else {
      // Clearing the cursor sends control into the branch below. With 50 to a page and 20 newer
      // entries, the user gets a full first page that overlaps the one before it, not a page of
      // 20.
      newer_cursor.reset();  // near the top: show the first page whole
    }
  }
  if (!newer_cursor) {
    ids = page_ids(unit, filter, older_cursor, /*newer=*/false, page_size + 1);
    page.has_older = static_cast<int>(ids.size()) > page_size;
    if (page.has_older) ids.pop_back();
    // Needs no query: having come down from a cursor means there is something above, and the first
    // page has nothing above it.
    page.has_newer = older_cursor.has_value();
  }

  page.entries.reserve(ids.size());
  for (long long id : ids) {
    // Loaded one at a time in the order of ids, which keeps the list order; an entry that cannot
    // be loaded is left out.
    if (std::optional<JournalEntry> entry = models::load_entry(unit, id)) page.entries.push_back(std::move(*entry));
  }
  // A search is not counted, because matching text inside a LIKE pattern could mean reading the
  // whole table; matching then keeps its default. The lower bound of zero keeps a negative limit
  // from lifting the cap in SQLite.
  if (filter.pattern.empty()) page.matching = count_entries(unit, filter.type, std::max(0LL, query.count_limit));
  return page;
}

// ---- Records for templates ------------------------------------------------------------------

std::map<std::string, std::string> account_names(db::UnitOfWork& unit) {
  // Archived accounts are included because old entries still refer to them and need their names.
  std::map<std::string, std::string> names;
  for (const models::Account& account : accounts::list_accounts(unit, /*include_archived=*/true)) {
    names.emplace(account.code, account.name);
  }
  return names;
}

// The names are passed in, so a caller with a whole page of entries can read the accounts once
// with account_names.
json entry_record(const JournalEntry& entry, const std::map<std::string, std::string>& names) {
  json lines = json::array();
  for (const JournalLine& line : entry.lines) {
    // A code with no matching account gives an empty name, and the code itself is still in the
    // record.
    auto name = names.find(line.account_code);
    lines.push_back({{"id", line.id},
                     {"account_code", line.account_code},
                     {"account_name", name == names.end() ? std::string() : name->second},
                     {"description", line.description},
                     {"debit", money::amount(line.debit)},
                     {"credit", money::amount(line.credit)},
                     {"amount", money::amount(ledger::line_amount(line))},
                     {"contact_id", nullable(line.contact_id)},
                     {"tax_code", line.tax_code},
                     {"tax_amount", money::amount(line.tax_amount)}});
  }
  // Both totals are given, so a template can show the two sides of an entry that does not balance.
  // The dates and enum values are turned into text here.
  return json{{"id", entry.id},
              {"date", clock::format_iso(entry.date)},
              {"reference", entry.reference},
              {"description", entry.description},
              {"entry_type", std::string(models::entry_type_name(entry.entry_type))},
              {"type_label", std::string(models::entry_type_label(entry.entry_type))},
              {"status", std::string(models::entry_status_name(entry.status))},
              {"created_by", entry.created_by},
              {"source_invoice_id", nullable(entry.source_invoice_id)},
              {"reversal_of_id", nullable(entry.reversal_of_id)},
              {"void_reason", entry.void_reason},
              {"previous_hash", entry.previous_hash},
              {"current_hash", entry.current_hash},
              {"created_at", entry.created_at},
              {"updated_at", entry.updated_at},
              {"total", money::amount(ledger::entry_total(entry))},
              {"credit_total", money::amount(credit_total(entry))},
              {"is_balanced", ledger::is_balanced(entry)},
              {"affects_ledger", ledger::affects_ledger(entry)},
              {"lines", std::move(lines)}};
}

// The amount is text, so an input field shows the cents as written; zero becomes an empty field
// instead of 0.00.
json form_record(const TransactionForm& form) {
  return json{{"type", form.type},
              {"amount", form.amount.is_zero() ? std::string() : money::money(form.amount).to_string()},
              {"description", form.description},
              {"reference", form.reference},
              {"contact_id", form.contact_id},
              {"debit_account", form.debit_account},
              {"credit_account", form.credit_account},
              {"gst_treatment", form.gst_treatment},
              {"tax_code", form.tax_code}};
}

// Offers active contacts only, though contact_from_field applies no such test and accepts
// whichever contact load_contact finds.
json contact_choices(db::UnitOfWork& unit) {
  json choices = json::array();
  for (const models::Contact& contact : models::load_active_contacts(unit)) {
    choices.push_back({{"id", contact.id}, {"name", contact.display_name()}});
  }
  return choices;
}

}  // namespace quorva::transactions
