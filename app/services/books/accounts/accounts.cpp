/*
 * Keeps the chart of accounts and the GST codes in step with the program's standard lists, applies
 * the changes users make, and turns the stored rows into JSON for templates. The seeding and
 * upgrade functions compare stored rows with fixed tables and write only where they differ, so
 * they can be run again. A user's change follows one path: load the account, check the rules,
 * alter the local copy, save it, then commit the caller's unit of work. The checks come before the
 * first write, so a refusal thrown from them leaves no half-made change.
 */
#include "services/books/accounts/accounts.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/text.hpp"
#include "services/books/money/money.hpp"

namespace quorva::accounts {

using nlohmann::json;

namespace {

// Accounts the user adds sort after the 35 standard ones.
constexpr int custom_sort_order = 999;

// The column widths of the table.
constexpr std::size_t name_limit = 200;
constexpr std::size_t description_limit = 500;

// Below half a cent a balance is rounding dust, not money left in the account.
const Decimal archive_tolerance = Decimal::scaled(5, -3);

// One rename rule: the code finds the account, and the old name must still be there for the new
// one to replace it.
struct OlderName {
  std::string_view code;
  std::string_view old_name;
  std::string_view new_name;
};

// Names the first charts used, replaced by the plain-English ones.
constexpr OlderName older_names[] = {
    {"1-1000", "Cash at Bank", "Business Bank Account"},
    {"1-1100", "Accounts Receivable", "Money Owed to You (Debtors)"},
    {"1-2000", "Fixed Assets", "Equipment & Vehicles"},
    {"2-1000", "Accounts Payable", "Bills to Pay (Creditors)"},
    {"2-2000", "GST Output", "GST Collected on Sales"},
    {"2-2100", "GST Input", "GST Paid on Purchases"},
    {"3-1000", "Owners Equity", "Owner's Capital"},
    {"4-1000", "Sales Revenue", "Sales & Services"},
    {"6-2000", "Rent Expense", "Rent"},
    {"6-3000", "Office Supplies", "Office Supplies & Stationery"},
    {"6-6000", "Motor Vehicle Expenses", "Motor Vehicle & Travel"},
    {"6-7000", "Telecommunications", "Phone & Internet"},
};

// Compares characters directly, so only 0 to 9 pass and the locale has no say.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Seeding ---------------------------------------------------------------------

void seed_tax_codes(db::UnitOfWork& unit) {
  for (const TaxCode& standard : models::standard_tax_codes()) {
    // Each standard code is looked up on its own, because a code that exists needs its stored
    // description for the comparison below.
    std::optional<TaxCode> stored = models::load_tax_code(unit, standard.code);
    if (!stored) {
      models::insert_tax_code(unit, standard);
    } else if (stored->description != standard.description) {
      // The description is the help the screens show, so it follows the program;
      // the name and rate are left as the books have them.
      models::save_tax_code_description(unit, standard.code, standard.description);
    }
  }
  // Runs even when no row changed, unlike the functions below, which commit only after counting a
  // change.
  unit.commit();
}

int seed_chart(db::UnitOfWork& unit) {
  // The codes are read once into a set, so checking the whole standard chart takes one read
  // instead of one per account.
  const std::vector<std::string> existing = models::load_account_codes(unit);
  const std::set<std::string> present(existing.begin(), existing.end());
  int added = 0;
  for (const Account& standard : models::standard_chart()) {
    // The code alone decides. If 33 of the 35 standard accounts are present under any name or
    // type, two are inserted and 2 is returned.
    if (present.contains(standard.code)) continue;
    models::insert_account(unit, standard);
    ++added;
  }
  if (added > 0) unit.commit();
  return added;
}

// ---- Data upgrades ---------------------------------------------------------------

int rename_older_standard_accounts(db::UnitOfWork& unit) {
  int renamed = 0;
  for (const OlderName& older : older_names) {
    std::optional<Account> account = models::load_account(unit, older.code);
    // The name must match the old one exactly, so "Cash at bank" with a small b counts as the
    // user's own wording and stays. After a rename the test fails, which makes a second run change
    // nothing.
    if (!account || account->name != older.old_name) continue;
    account->name = std::string(older.new_name);
    models::save_account(unit, *account);
    ++renamed;
  }
  if (renamed > 0) unit.commit();
  return renamed;
}

int correct_settlement_gst_codes(db::UnitOfWork& unit) {
  int corrected = 0;
  for (std::string_view code : models::settlement_account_codes()) {
    std::optional<Account> account = models::load_account(unit, code);
    // Moving the code from "GST" to "EXEMPT" also makes this test skip the account next time, so a
    // repeated run returns 0.
    if (!account || account->gst_code != "GST") continue;
    account->gst_code = "EXEMPT";
    models::save_account(unit, *account);
    ++corrected;
  }
  if (corrected > 0) unit.commit();
  return corrected;
}

// ---- Reading ---------------------------------------------------------------------

std::optional<Account> find_account(db::UnitOfWork& unit, std::string_view code) {
  return models::load_account(unit, text::trim(code));
}

// The caller gets its own copy of the account. Changes to it reach the books only through
// save_account and a commit, which is how the functions below use it.
Account require_account(db::UnitOfWork& unit, std::string_view code) {
  std::optional<Account> account = find_account(unit, code);
  if (!account) throw AccountNotFound();
  return *account;
}

std::vector<Account> list_accounts(db::UnitOfWork& unit, bool include_archived) {
  return models::load_accounts(unit, include_archived);
}

std::vector<Account> active_accounts_of_types(db::UnitOfWork& unit, const std::vector<AccountType>& types) {
  std::vector<Account> accounts = models::load_accounts(unit, false);
  // The accounts keep their loaded order, whatever the order of the types asked for. An empty list
  // of types matches nothing, so the result is empty.
  std::erase_if(accounts, [&](const Account& account) {
    return std::find(types.begin(), types.end(), account.type) == types.end();
  });
  return accounts;
}

std::vector<TaxCode> list_tax_codes(db::UnitOfWork& unit) { return models::load_tax_codes(unit); }

bool is_account_code(std::string_view code) {
  // The length is tested first because the indexing after it needs six characters. "6-9100"
  // passes, "6-91000" fails on length and "61-100" fails on the second character.
  return code.size() == 6 && is_digit(code[0]) && code[1] == '-' && std::all_of(code.begin() + 2, code.end(), is_digit);
}

// ---- Changes ---------------------------------------------------------------------

Account create_account(db::UnitOfWork& unit, const AccountForm& form) {
  // The trimmed code is used for the check, the lookup and the insert, so " 6-9100 " cannot slip
  // past the test for a code already in use.
  const std::string code = text::trim(form.code);
  if (!is_account_code(code)) {
    // The code travels in addresses and sorts the chart, so it keeps the chart's shape.
    throw AccountError("Account codes are a band digit, a hyphen and four digits, such as 6-9100.");
  }
  if (models::load_account(unit, code)) throw AccountError("Account code " + code + " is already in use.");

  Account account;
  account.code = code;
  account.name = text::cut_utf8(text::trim(form.name), name_limit);
  account.type = models::account_type_named(form.type).value_or(AccountType::EXPENSE);
  account.gst_code = form.gst_code.empty() ? "GST" : form.gst_code;
  account.subtype = "custom";
  account.description = text::cut_utf8(text::trim(form.description), description_limit);
  account.sort_order = custom_sort_order;
  account.is_active = true;
  account.is_protected = false;
  models::insert_account(unit, account);
  unit.commit();
  // Reads the row back instead of returning the local copy, so the caller also sees columns that
  // were not set above, such as created_at.
  return require_account(unit, code);
}

Account update_account(db::UnitOfWork& unit, std::string_view code, const AccountForm& form) {
  // Starts from the stored account, so what the form does not carry, such as the subtype, sort
  // order and archived state, is saved back as it was. The form's code is ignored; the account is
  // chosen by the code argument.
  Account account = require_account(unit, code);
  account.name = text::cut_utf8(text::trim(form.name), name_limit);
  account.description = text::cut_utf8(text::trim(form.description), description_limit);
  if (!form.gst_code.empty()) account.gst_code = form.gst_code;
  // Other parts post to the control accounts by their type, so theirs never changes.
  if (!account.is_protected) {
    // A type name that is not recognised leaves the present type alone, whereas create_account
    // falls back to EXPENSE.
    if (auto type = models::account_type_named(form.type)) account.type = *type;
  }
  models::save_account(unit, account);
  unit.commit();
  return require_account(unit, account.code);
}

// The balance is taken as given and not worked out here, so the caller must supply the current
// figure. The control account test comes first, so such an account is refused whatever its
// balance.
Account archive_account(db::UnitOfWork& unit, std::string_view code, const Decimal& balance) {
  Account account = require_account(unit, code);
  if (account.is_protected) throw AccountError(account.name + " is a control account and cannot be archived.");
  // The size of the balance counts, not its sign: 0.005 and -0.005 still pass, 0.006 and -0.006
  // are refused.
  if (balance.abs() > archive_tolerance) {
    throw AccountError(account.name + " still has a balance of " + money::format_money(balance.abs()) +
                       " - move it to another account first.");
  }
  account.is_active = false;
  models::save_account(unit, account);
  unit.commit();
  return account;
}

// Needs no balance or protection check, since it only sets the flag. An account that is already
// active is simply saved again.
Account restore_account(db::UnitOfWork& unit, std::string_view code) {
  Account account = require_account(unit, code);
  account.is_active = true;
  models::save_account(unit, account);
  unit.commit();
  return account;
}

// ---- Records for templates ----------------------------------------------------------

json account_record(const Account& account) {
  // The type goes out twice: its name, which forms send back and account_type_named reads, and its
  // label for display.
  return json{{"code", account.code},
              {"name", account.name},
              {"type", std::string(models::account_type_name(account.type))},
              {"type_label", std::string(models::account_type_label(account.type))},
              {"subtype", account.subtype},
              {"gst_code", account.gst_code},
              {"is_active", account.is_active},
              {"is_protected", account.is_protected},
              {"description", account.description},
              {"sort_order", account.sort_order},
              {"created_at", account.created_at},
              {"updated_at", account.updated_at},
              {"display", account.display()}};
}

json tax_code_record(const TaxCode& tax_code) {
  return json{
      {"code", tax_code.code}, {"name", tax_code.name}, {"rate", tax_code.rate}, {"description", tax_code.description}};
}

json account_type_labels() {
  // Starts as an object so the result is {} and not null if there were no types. nlohmann::json
  // sorts object keys, so a template looping over the labels meets them by name, not in the order
  // of account_types.
  json labels = json::object();
  for (AccountType type : models::account_types()) {
    labels[std::string(models::account_type_name(type))] = std::string(models::account_type_label(type));
  }
  return labels;
}

json account_type_help() {
  json help = json::object();
  for (AccountType type : models::account_types()) {
    help[std::string(models::account_type_name(type))] = std::string(models::account_type_help(type));
  }
  return help;
}

// Each name maps to itself, which lets a template write a type as a member of an object instead of
// a bare string.
json account_type_enumeration() {
  json names = json::object();
  for (AccountType type : models::account_types()) {
    const std::string name(models::account_type_name(type));
    names[name] = name;
  }
  return names;
}

nlohmann::json tax_code_choices(db::UnitOfWork& unit) {
  std::vector<TaxCode> codes = list_tax_codes(unit);
  auto rank = [](const TaxCode& code) {
    static const std::array<std::string_view, 4> usual = {"GST", "ZERO", "EXEMPT", "OUTSIDE"};
    // A code not in the list is found at the end, which gives 4. So GST ranks 0, EXEMPT ranks 2
    // and any code outside the four ranks after them all.
    return std::find(usual.begin(), usual.end(), code.code) - usual.begin();
  };
  // Codes outside the usual four all tie on rank 4, and only a stable sort promises to leave them
  // in their stored order.
  std::stable_sort(codes.begin(), codes.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  nlohmann::json records = nlohmann::json::array();
  for (const TaxCode& code : codes) records.push_back(tax_code_record(code));
  return records;
}

}  // namespace quorva::accounts
