#pragma once
// The chart of accounts: the table `accounts`, the account types, the standard
// chart with its fixed control accounts, and the SQL that reads and writes rows.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.hpp"

namespace quorva::models {

// Stored by name ("ASSET" ...). The order is the order the chart shows them in.
enum class AccountType { ASSET, LIABILITY, EQUITY, REVENUE, EXPENSE };

// The five types in chart order.
const std::array<AccountType, 5>& account_types();

// The stored name: "ASSET", "LIABILITY", "EQUITY", "REVENUE", "EXPENSE".
std::string_view account_type_name(AccountType type);

// The type whose stored name is exactly `name` (case matters: "asset" and "ASSETS" name no type).
std::optional<AccountType> account_type_named(std::string_view name);

// The plain-English label ("Income" for REVENUE) and the one-line help of a type.
std::string_view account_type_label(AccountType type);
std::string_view account_type_help(AccountType type);

struct Account {
  std::string code;  // band digit, hyphen, four digits: 1-1000
  std::string name;
  AccountType type = AccountType::EXPENSE;
  std::string subtype;           // reporting group of a standard account; "custom" for the user's own
  std::string gst_code = "GST";  // default GST treatment of lines on this account (tax_codes.code)
  bool is_active = true;         // false once archived
  bool is_protected = false;     // a control account: never archived, never retyped
  double opening_balance = 0;    // kept for the schema; nothing reads or writes it
  std::string description;
  int sort_order = 0;      // position in the standard chart; 999 for accounts the user adds
  std::string created_at;  // UTC, set on insert
  std::string updated_at;  // UTC, set on insert and every change

  // The code, two spaces and the name: "1-1000  Business Bank Account".
  std::string display() const { return code + "  " + name; }
};

// The accounts other parts of the program post to or read by code.
struct FixedAccount {
  static constexpr std::string_view bank = "1-1000";
  static constexpr std::string_view receivables = "1-1100";
  static constexpr std::string_view payables = "2-1000";
  static constexpr std::string_view gst_collected = "2-2000";
  static constexpr std::string_view gst_paid = "2-2100";
  static constexpr std::string_view owners_capital = "3-1000";
  static constexpr std::string_view retained_earnings = "3-2000";
  static constexpr std::string_view owners_drawings = "3-3000";
  static constexpr std::string_view sales = "4-1000";
};

// The 35 standard accounts in chart order, each with its sort_order (0 to 34),
// subtype, GST code and protection; created_at and updated_at are empty.
const std::vector<Account>& standard_chart();

// Accounts that only ever settle a transaction and never carry GST of their own:
// 1-1000, 1-1100, 1-1200, 2-1000, 2-1100, 2-1200, 2-3000, 3-3000, 2-2000, 2-2100.
const std::vector<std::string_view>& settlement_account_codes();
bool is_settlement_account(std::string_view code);

db::TableDefinition accounts_table();

// The account with that exact code, or nothing.
std::optional<Account> load_account(db::UnitOfWork& unit, std::string_view code);

// Every account (archived ones only when asked), in code order.
std::vector<Account> load_accounts(db::UnitOfWork& unit, bool include_archived);

// The codes of every account, archived ones included.
std::vector<std::string> load_account_codes(db::UnitOfWork& unit);

// Inserts a new row with created_at and updated_at set to now (without committing).
// The database refuses a code that exists and a GST code that does not.
void insert_account(db::UnitOfWork& unit, const Account& account);

// Writes every changeable column of an existing row (name, type, subtype, gst_code,
// is_active, is_protected, description, sort_order) and sets updated_at to now,
// without committing. Returns false when no row has that code.
bool save_account(db::UnitOfWork& unit, const Account& account);

}  // namespace quorva::models
