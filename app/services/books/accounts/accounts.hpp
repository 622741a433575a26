#pragma once
// The chart of accounts and the GST codes: seeding the standard chart and the
// four codes, the data upgrades of older charts, and the changes the chart
// screens make (add, edit, archive, restore). Every operation takes the
// caller's unit of work; a refusal is an AccountError that changes nothing.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/account.hpp"
#include "models/books/tax.hpp"

namespace quorva::accounts {

using models::Account;
using models::AccountType;
using models::TaxCode;

// A change the chart refuses. The message is a whole sentence for the user.
struct AccountError : UserError {
  using UserError::UserError;
};

// No account has the code asked for ("That account does not exist"); a screen shows its 404 page.
struct AccountNotFound : AccountError {
  AccountNotFound() : AccountError("That account does not exist") {}
};

// ---- Seeding (run at every start) ------------------------------------------------

// The GST codes' seed_defaults: inserts each of the four standard codes that is
// missing; for one that exists, puts back the standard description when it
// differs and leaves its name and rate alone. Commits.
void seed_tax_codes(db::UnitOfWork& unit);

// Inserts every standard account whose code is missing, exactly as the standard
// chart has it. Existing rows are never changed, so a standard account the user
// renamed or retyped keeps the user's choice. Commits only when something was
// added; returns the number of accounts added.
int seed_chart(db::UnitOfWork& unit);

// ---- Data upgrades of older books (run once, before schema version 3) -------------

// Gives each standard account that still carries its older name (Cash at Bank,
// Accounts Receivable ...) its plain-English name; a name the user chose is left
// alone. Commits when something changed; returns the number renamed.
int rename_older_standard_accounts(db::UnitOfWork& unit);

// Sets the GST code of every settlement account still coded "GST" to "EXEMPT";
// any other code (a chart somebody edited) is left alone. Commits when
// something changed; returns the number corrected.
int correct_settlement_gst_codes(db::UnitOfWork& unit);

// ---- Reading ---------------------------------------------------------------------

// The account with that code (trimmed), or nothing.
std::optional<Account> find_account(db::UnitOfWork& unit, std::string_view code);

// The account with that code (trimmed); throws AccountNotFound when there is none.
Account require_account(db::UnitOfWork& unit, std::string_view code);

// Every account in code order; archived ones only when asked.
std::vector<Account> list_accounts(db::UnitOfWork& unit, bool include_archived = false);

// Active accounts of the given types, in code order (forms that offer accounts for new entries).
std::vector<Account> active_accounts_of_types(db::UnitOfWork& unit, const std::vector<AccountType>& types);

// Every GST code in code order.
std::vector<TaxCode> list_tax_codes(db::UnitOfWork& unit);

// Whether the text is an account code: a band digit, a hyphen and four digits (1-1100).
bool is_account_code(std::string_view code);

// ---- Changes from the chart screens ------------------------------------------------

// What the account form sends. `type` and `gst_code` are the raw field values.
struct AccountForm {
  std::string code;  // read only when creating
  std::string name;
  std::string type = "EXPENSE";
  std::string gst_code = "GST";
  std::string description;
};

// Adds a custom account: the trimmed code and name, the type the `type` field
// names (EXPENSE when it names none), the GST code ("GST" when empty), subtype
// "custom", the trimmed description, sort_order 999, active, not protected.
// Commits and returns the account. Refuses a code that is not a band digit, a
// hyphen and four digits, and a code already in use ("Account code {code} is
// already in use."). A GST code that does not exist is refused by the database.
Account create_account(db::UnitOfWork& unit, const AccountForm& form);

// Changes an account: the trimmed name and description; the GST code unless the
// field is empty; the type when the field names one, except that a protected
// account keeps its type whatever the form says. Commits and returns the account.
Account update_account(db::UnitOfWork& unit, std::string_view code, const AccountForm& form);

// Archives an account whose `balance` over every entry in the books (from the
// ledger) is within half a cent of zero. Refuses a control account ("{name} is a
// control account and cannot be archived.") and an account with a balance ("{name}
// still has a balance of ${amount} - move it to another account first.").
// Commits and returns the account.
Account archive_account(db::UnitOfWork& unit, std::string_view code, const Decimal& balance);

// Makes an archived account active again. Commits and returns the account.
// update_account, archive_account and restore_account throw AccountNotFound for a code with no account.
Account restore_account(db::UnitOfWork& unit, std::string_view code);

// ---- Records for templates ----------------------------------------------------------

// An account as a template sees it: every column plus `display` and `type_label`.
nlohmann::json account_record(const Account& account);

// A GST code as a template sees it: code, name, rate, description.
nlohmann::json tax_code_record(const TaxCode& tax_code);

// Every GST code as a form's choices (tax_code_record each), the usual first: GST, then
// zero-rated, exempt and outside GST, then any other in the stored order.
nlohmann::json tax_code_choices(db::UnitOfWork& unit);

// The template globals: type name to label, type name to help text, and the
// enumeration itself (AccountType.ASSET is "ASSET").
nlohmann::json account_type_labels();
nlohmann::json account_type_help();
nlohmann::json account_type_enumeration();

}  // namespace quorva::accounts
