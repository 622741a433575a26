#pragma once
// Repeating transactions: rent, a subscription, a regular sale, saved once and recorded with one
// click when due. Nothing is posted behind the user's back: recording posts the same kind of
// entry a manual transaction would (type RECURRING), dated on the item's due date, through
// ledger::post_entry. GST follows the account that decides it (the expense side of a purchase or
// bill, the income side of a sale or invoice), so rent on an exempt account is never split.
//
// No HTTP here. The routes hold the write lock around create, record, stop and delete.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/journal.hpp"
#include "models/books/transaction_template.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva::recurring {

using models::TransactionTemplate;

// A refusal of the repeating items' screens; `location` is where the user is sent back to.
struct RecurringError : UserError {
  RecurringError(const std::string& message, std::string where) : UserError(message), where(std::move(where)) {}
  std::string location() const override { return where; }
  std::string where;
};

// A stored word and its label for the form.
struct Choice {
  std::string_view key;
  std::string_view label;
};

// PURCHASE "Expense paid from the bank", BILL "Bill to pay later", SALE "Money received",
// INVOICE "Invoice a customer", in that order.
const std::vector<Choice>& kinds();
// WEEKLY "Every week", FORTNIGHTLY "Every two weeks", MONTHLY "Every month", QUARTERLY "Every
// three months", ANNUAL "Once a year", in that order.
const std::vector<Choice>& frequencies();
// The label of a stored word, or the word itself when it is none of them.
std::string kind_label(std::string_view key);
std::string frequency_label(std::string_view key);

// The due date after `date`: WEEKLY +7 days, FORTNIGHTLY +14; MONTHLY, QUARTERLY, ANNUAL +1, 3,
// 12 months keeping the day, cut to the length of the target month (31 January, 28 February,
// 28 March: the cut stays); any other frequency one month.
clock::Date move_on(clock::Date date, std::string_view frequency);

// What the new-item form sends, read: the amount by web::form_number (-1 when unreadable).
struct ItemForm {
  std::string name;
  std::string description;
  std::string template_type;
  std::string frequency;
  std::string next_date;  // as typed
  double amount = -1;
  std::string gst_treatment = "inclusive";
  std::string debit_account;
  std::string credit_account;
  std::string contact_id;  // as typed; empty: none
};

// The largest amount an item may repeat: the transaction screens' limit, $1,000,000,000 itself accepted.
extern const Decimal largest_amount;

// Stores a new active item and commits. Refuses (RecurringError back to /recurring/new), before
// writing: an account code that no account has ("There is no account called 6-9999, 1-9999.
// Choose an account from the list - it may have been archived since this page was opened."), an
// amount of zero or less once rounded to the cent ("Enter the amount to repeat as a positive
// number."), one above the limit ("Enter an amount below $1,000,000,000."), and a contact number
// that names no contact ("Choose a contact that exists."). Unknown kinds give PURCHASE, unknown
// frequencies MONTHLY, a next date that is not a real date today. Returns the item with its id.
TransactionTemplate create_item(db::UnitOfWork& unit, const ItemForm& form, clock::Date today);

// The balanced lines recording the item posts. The deciding account's GST code comes from the
// chart ("GST" when it has no such account); GST is split with money::split_gst only when the
// business is registered and that code is GST. Lines carry that code when registered, else
// EXEMPT; the GST line goes to 2-2100 (purchases, bills) or 2-2000 (sales, invoices).
std::vector<ledger::LineInput> entry_lines(db::UnitOfWork& unit, const TransactionTemplate& item, bool gst_registered);

// Records the next occurrence: a RECURRING entry dated on the next date (description the item's
// description, else its name; reference the name), then last_generated_date = that date and the
// next date moved on until it is after it; all committed together. Refuses a stopped item
// (RecurringError back to /recurring: "{name} is stopped. Start it again before recording it.")
// and lets the ledger's LedgerError through, nothing written. Returns the entry.
models::JournalEntry record_item(db::UnitOfWork& unit, TransactionTemplate& item, std::string_view user_name);

// Stops an active item or starts a stopped one again; commits. Returns the new state.
bool toggle_item(db::UnitOfWork& unit, TransactionTemplate& item);

// Deletes the item; entries it recorded stay in the ledger. Commits.
void delete_item(db::UnitOfWork& unit, const TransactionTemplate& item);

// Active and its next date today or earlier.
bool is_due(const TransactionTemplate& item, clock::Date today);

// An item as a template sees it: every column (dates ISO, amount a number, contact_id or null)
// plus kind_label, frequency_label, is_due and contact_name (empty when none).
nlohmann::json item_record(const TransactionTemplate& item, clock::Date today, const std::string& contact_name = "");

// The choices as records of {value, label}.
nlohmann::json kind_records();
nlohmann::json frequency_records();

}  // namespace quorva::recurring
