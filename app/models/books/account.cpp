#include "models/books/account.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"

namespace quorva::models {

namespace {

struct TypeRow {
  AccountType type;
  std::string_view name;
  std::string_view label;
  std::string_view help;
};

constexpr std::array<TypeRow, 5> type_rows = {{
    {AccountType::ASSET, "ASSET", "Asset", "Things you own - bank, money owed to you, equipment"},
    {AccountType::LIABILITY, "LIABILITY", "Liability", "Things you owe - bills, GST to pay, loans"},
    {AccountType::EQUITY, "EQUITY", "Equity", "Your stake in the business - what is left after debts"},
    {AccountType::REVENUE, "REVENUE", "Income", "Money you earn from sales and services"},
    {AccountType::EXPENSE, "EXPENSE", "Expense", "Costs of running the business"},
}};

const TypeRow& row_of(AccountType type) {
  for (const TypeRow& row : type_rows) {
    if (row.type == type) return row;
  }
  throw std::logic_error("account type without a row");
}

constexpr const char* select_columns =
    "SELECT code, name, type, subtype, gst_code, is_active, is_protected, opening_balance, description, "
    "sort_order, created_at, updated_at FROM accounts";

// A column that older books may hold as NULL reads as empty text or zero.
std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

Account read_account(SQLite::Statement& row) {
  Account account;
  account.code = text_of(row.getColumn(0));
  account.name = text_of(row.getColumn(1));
  const std::string type = text_of(row.getColumn(2));
  auto parsed = account_type_named(type);
  // The table's CHECK keeps other names out; a row written around it is damage worth a loud failure.
  if (!parsed) throw std::runtime_error("account " + account.code + " has the unknown type '" + type + "'");
  account.type = *parsed;
  account.subtype = text_of(row.getColumn(3));
  account.gst_code = text_of(row.getColumn(4));
  account.is_active = row.getColumn(5).isNull() || row.getColumn(5).getInt() != 0;
  account.is_protected = !row.getColumn(6).isNull() && row.getColumn(6).getInt() != 0;
  account.opening_balance = row.getColumn(7).getDouble();
  account.description = text_of(row.getColumn(8));
  account.sort_order = row.getColumn(9).getInt();
  account.created_at = text_of(row.getColumn(10));
  account.updated_at = text_of(row.getColumn(11));
  return account;
}

Account standard(int position, std::string code, std::string name, AccountType type, std::string subtype,
                 std::string gst_code, bool is_protected) {
  Account account;
  account.code = std::move(code);
  account.name = std::move(name);
  account.type = type;
  account.subtype = std::move(subtype);
  account.gst_code = std::move(gst_code);
  account.is_protected = is_protected;
  account.sort_order = position;
  return account;
}

std::vector<Account> build_standard_chart() {
  using enum AccountType;
  constexpr bool P = true;   // protected: a control account
  constexpr bool U = false;  // unprotected
  struct Row {
    const char* code;
    const char* name;
    AccountType type;
    const char* subtype;
    const char* gst_code;
    bool is_protected;
  };
  const Row rows[] = {
      {"1-1000", "Business Bank Account", ASSET, "current_asset", "EXEMPT", P},
      {"1-1100", "Money Owed to You (Debtors)", ASSET, "current_asset", "EXEMPT", P},
      {"1-1200", "Cash on Hand", ASSET, "current_asset", "EXEMPT", U},
      {"1-1300", "Prepaid Expenses", ASSET, "current_asset", "GST", U},
      {"1-1400", "GST Refund Due", ASSET, "current_asset", "EXEMPT", U},
      {"1-2000", "Equipment & Vehicles", ASSET, "fixed_asset", "GST", U},
      {"1-2100", "Less: Accumulated Depreciation", ASSET, "fixed_asset", "EXEMPT", U},
      {"2-1000", "Bills to Pay (Creditors)", LIABILITY, "current_liability", "EXEMPT", P},
      {"2-1100", "Credit Card", LIABILITY, "current_liability", "EXEMPT", U},
      {"2-1200", "Bank Loan", LIABILITY, "non_current_liability", "EXEMPT", U},
      {"2-2000", "GST Collected on Sales", LIABILITY, "current_liability", "EXEMPT", P},
      {"2-2100", "GST Paid on Purchases", LIABILITY, "current_liability", "EXEMPT", P},
      {"2-3000", "Income Tax Payable", LIABILITY, "current_liability", "EXEMPT", U},
      {"3-1000", "Owner's Capital", EQUITY, "equity", "EXEMPT", P},
      {"3-2000", "Retained Earnings", EQUITY, "equity", "EXEMPT", P},
      {"3-3000", "Owner's Drawings", EQUITY, "equity", "EXEMPT", U},
      {"4-1000", "Sales & Services", REVENUE, "revenue", "GST", U},
      {"4-2000", "Rental Income", REVENUE, "revenue", "GST", U},
      {"4-3000", "Interest Income", REVENUE, "revenue", "EXEMPT", U},
      {"4-4000", "Other Income", REVENUE, "revenue", "GST", U},
      {"5-1000", "Cost of Goods Sold", EXPENSE, "expense", "GST", U},
      {"5-2000", "Contractor & Subcontractor Costs", EXPENSE, "expense", "GST", U},
      {"6-1000", "Accounting & Legal Fees", EXPENSE, "expense", "GST", U},
      {"6-2000", "Rent", EXPENSE, "expense", "EXEMPT", U},
      {"6-2100", "Power, Water & Rates", EXPENSE, "expense", "GST", U},
      {"6-3000", "Office Supplies & Stationery", EXPENSE, "expense", "GST", U},
      {"6-3100", "Software & Subscriptions", EXPENSE, "expense", "GST", U},
      {"6-4000", "Insurance", EXPENSE, "expense", "GST", U},
      {"6-4100", "ACC Levies", EXPENSE, "expense", "GST", U},
      {"6-5000", "Marketing & Advertising", EXPENSE, "expense", "GST", U},
      {"6-6000", "Motor Vehicle & Travel", EXPENSE, "expense", "GST", U},
      {"6-7000", "Phone & Internet", EXPENSE, "expense", "GST", U},
      {"6-8000", "Bank Fees & Interest", EXPENSE, "expense", "EXEMPT", U},
      {"6-8100", "Depreciation", EXPENSE, "expense", "EXEMPT", U},
      {"6-9000", "General Expenses", EXPENSE, "expense", "GST", U},
  };
  std::vector<Account> chart;
  int position = 0;
  for (const Row& row : rows) {
    chart.push_back(standard(position++, row.code, row.name, row.type, row.subtype, row.gst_code, row.is_protected));
  }
  return chart;
}

}  // namespace

const std::array<AccountType, 5>& account_types() {
  static const std::array<AccountType, 5> types = {AccountType::ASSET, AccountType::LIABILITY, AccountType::EQUITY,
                                                   AccountType::REVENUE, AccountType::EXPENSE};
  return types;
}

std::string_view account_type_name(AccountType type) { return row_of(type).name; }

std::optional<AccountType> account_type_named(std::string_view name) {
  for (const TypeRow& row : type_rows) {
    if (row.name == name) return row.type;
  }
  return std::nullopt;
}

std::string_view account_type_label(AccountType type) { return row_of(type).label; }

std::string_view account_type_help(AccountType type) { return row_of(type).help; }

const std::vector<Account>& standard_chart() {
  static const std::vector<Account> chart = build_standard_chart();
  return chart;
}

const std::vector<std::string_view>& settlement_account_codes() {
  static const std::vector<std::string_view> codes = {"1-1000", "1-1100", "1-1200", "2-1000", "2-1100",
                                                      "2-1200", "2-3000", "3-3000", "2-2000", "2-2100"};
  return codes;
}

bool is_settlement_account(std::string_view code) {
  const auto& codes = settlement_account_codes();
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

db::TableDefinition accounts_table() {
  return {"accounts",
          "CREATE TABLE IF NOT EXISTS accounts ("
          "code VARCHAR(10) NOT NULL PRIMARY KEY, "
          "name VARCHAR(200) NOT NULL, "
          "type VARCHAR(9) NOT NULL CHECK (type IN ('ASSET', 'LIABILITY', 'EQUITY', 'REVENUE', 'EXPENSE')), "
          "subtype VARCHAR(30) DEFAULT '', "
          "gst_code VARCHAR(8) DEFAULT 'GST' REFERENCES tax_codes (code), "
          "is_active BOOLEAN DEFAULT 1, "
          "is_protected BOOLEAN DEFAULT 0, "
          "opening_balance FLOAT DEFAULT 0, "
          "description VARCHAR(500) DEFAULT '', "
          "sort_order INTEGER DEFAULT 0, "
          "created_at DATETIME, "
          "updated_at DATETIME)",
          {}};
}

std::optional<Account> load_account(db::UnitOfWork& unit, std::string_view code) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE code = ?");
  query.bind(1, std::string(code));
  if (!query.executeStep()) return std::nullopt;
  return read_account(query);
}

std::vector<Account> load_accounts(db::UnitOfWork& unit, bool include_archived) {
  std::string sql = select_columns;
  if (!include_archived) sql += " WHERE is_active = 1";
  sql += " ORDER BY code";
  std::vector<Account> accounts;
  SQLite::Statement query(unit.connection(), sql);
  while (query.executeStep()) accounts.push_back(read_account(query));
  return accounts;
}

std::vector<std::string> load_account_codes(db::UnitOfWork& unit) {
  std::vector<std::string> codes;
  SQLite::Statement query(unit.connection(), "SELECT code FROM accounts ORDER BY code");
  while (query.executeStep()) codes.push_back(query.getColumn(0).getString());
  return codes;
}

void insert_account(db::UnitOfWork& unit, const Account& account) {
  const std::string now = clock::utc_now_text();
  unit.execute(
      "INSERT INTO accounts (code, name, type, subtype, gst_code, is_active, is_protected, opening_balance, "
      "description, sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      account.code, account.name, std::string(account_type_name(account.type)), account.subtype, account.gst_code,
      account.is_active ? 1 : 0, account.is_protected ? 1 : 0, account.opening_balance, account.description,
      account.sort_order, now, now);
}

bool save_account(db::UnitOfWork& unit, const Account& account) {
  return unit.execute(
             "UPDATE accounts SET name = ?, type = ?, subtype = ?, gst_code = ?, is_active = ?, is_protected = ?, "
             "description = ?, sort_order = ?, updated_at = ? WHERE code = ?",
             account.name, std::string(account_type_name(account.type)), account.subtype, account.gst_code,
             account.is_active ? 1 : 0, account.is_protected ? 1 : 0, account.description, account.sort_order,
             clock::utc_now_text(), account.code) > 0;
}

}  // namespace quorva::models
