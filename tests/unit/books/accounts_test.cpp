// The chart of accounts and the GST codes against a real SQLite file: seeding at
// every start, the changes the chart screens make, and the upgrades of older charts.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using models::Account;
using models::AccountType;

const std::set<std::string> protected_codes = {"1-1000", "1-1100", "2-1000", "2-2000", "2-2100", "3-1000", "3-2000"};

// What the account form would send.
accounts::AccountForm form(std::string code, std::string name, std::string type = "EXPENSE",
                           std::string gst_code = "GST", std::string description = "") {
  accounts::AccountForm fields;
  fields.code = std::move(code);
  fields.name = std::move(name);
  fields.type = std::move(type);
  fields.gst_code = std::move(gst_code);
  fields.description = std::move(description);
  return fields;
}

// Books opened the way the server opens them: every start runs the upgrade.
class Books : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }

  // Another start of the program on the same books.
  void restart() { migrations::run_migrations(*pool); }

  // Runs one statement straight on the file, as a person with a database tool would.
  template <typename... Values>
  void edit_outside(const std::string& sql, const Values&... values) {
    db::UnitOfWork unit(*pool);
    unit.execute(sql, values...);
    unit.commit();
  }

  Account account(const std::string& code) {
    db::UnitOfWork unit(*pool);
    return accounts::require_account(unit, code);
  }

  int count(const std::string& table) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), "SELECT COUNT(*) FROM " + table);
    query.executeStep();
    return query.getColumn(0).getInt();
  }

  // Makes these books look like ones an older version wrote.
  void make_older_books(int version) {
    db::UnitOfWork unit(*pool);
    settings::set(unit, settings::SettingKey::schema_version, std::to_string(version));
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

using AccountSeeding = Books;
using AccountChanges = Books;
using AccountUpgrade = Books;
using TaxCodeSeeding = Books;

// ---- Seeding ---------------------------------------------------------------------

TEST_F(AccountSeeding, FreshBooksHoldTheWholeStandardChart) {
  db::UnitOfWork unit(*pool);
  const std::vector<Account> stored = accounts::list_accounts(unit, true);
  const std::vector<Account>& standard = models::standard_chart();
  ASSERT_EQ(35u, stored.size());
  ASSERT_EQ(35u, standard.size());
  std::set<std::string> stored_protected;
  for (const Account& expected : standard) {
    Account actual = accounts::require_account(unit, expected.code);
    EXPECT_EQ(expected.name, actual.name) << expected.code;
    EXPECT_EQ(expected.type, actual.type) << expected.code;
    EXPECT_EQ(expected.subtype, actual.subtype) << expected.code;
    EXPECT_EQ(expected.gst_code, actual.gst_code) << expected.code;
    EXPECT_EQ(expected.sort_order, actual.sort_order) << expected.code;
    EXPECT_TRUE(actual.is_active) << expected.code;
    EXPECT_FALSE(actual.created_at.empty()) << expected.code;
    if (actual.is_protected) stored_protected.insert(actual.code);
  }
  EXPECT_EQ(protected_codes, stored_protected);
  // The order of the documented chart is the sort order 0 to 34.
  EXPECT_EQ("1-1000", standard.front().code);
  EXPECT_EQ(0, standard.front().sort_order);
  EXPECT_EQ("6-9000", standard.back().code);
  EXPECT_EQ(34, standard.back().sort_order);
  EXPECT_EQ("1-1000  Business Bank Account", accounts::require_account(unit, "1-1000").display());
}

TEST_F(AccountSeeding, AnotherStartChangesNothing) {
  std::vector<std::string> before;
  {
    db::UnitOfWork unit(*pool);
    for (const Account& a : accounts::list_accounts(unit, true)) before.push_back(a.code + a.name + a.updated_at);
  }
  restart();
  restart();
  db::UnitOfWork unit(*pool);
  std::vector<std::string> after;
  for (const Account& a : accounts::list_accounts(unit, true)) after.push_back(a.code + a.name + a.updated_at);
  EXPECT_EQ(before, after);
  EXPECT_EQ(0, accounts::seed_chart(unit));
  EXPECT_EQ(4, count("tax_codes"));
}

TEST_F(AccountSeeding, KeepsTheUsersChoicesAndBringsBackWhatWasDeleted) {
  edit_outside("UPDATE accounts SET name = 'Workshop Lease', type = 'LIABILITY' WHERE code = '6-2000'");
  edit_outside("DELETE FROM accounts WHERE code IN ('6-4000', '4-3000')");
  restart();
  EXPECT_EQ("Workshop Lease", account("6-2000").name);
  EXPECT_EQ(AccountType::LIABILITY, account("6-2000").type);
  EXPECT_EQ("Insurance", account("6-4000").name);
  EXPECT_EQ(27, account("6-4000").sort_order);
  EXPECT_EQ("Interest Income", account("4-3000").name);
  EXPECT_EQ(35, count("accounts"));

  // The chart screen's "put back" answers with the number it added.
  edit_outside("DELETE FROM accounts WHERE code = '6-9000'");
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(1, accounts::seed_chart(unit));
  EXPECT_EQ(0, accounts::seed_chart(unit));
}

TEST_F(TaxCodeSeeding, FourCodesInOrderAndTheDescriptionFollowsTheProgram) {
  {
    db::UnitOfWork unit(*pool);
    std::vector<models::TaxCode> codes = accounts::list_tax_codes(unit);
    ASSERT_EQ(4u, codes.size());
    std::vector<std::string> documented;
    for (const models::TaxCode& code : models::standard_tax_codes()) documented.push_back(code.code);
    EXPECT_EQ((std::vector<std::string>{"GST", "ZERO", "EXEMPT", "OUTSIDE"}), documented);
    EXPECT_EQ("GST 15%", models::load_tax_code(unit, "GST")->name);
    EXPECT_DOUBLE_EQ(0.15, models::load_tax_code(unit, "GST")->rate);
    EXPECT_DOUBLE_EQ(0.0, models::load_tax_code(unit, "OUTSIDE")->rate);
  }
  edit_outside("UPDATE tax_codes SET description = 'changed', rate = 0.125, name = 'GST old' WHERE code = 'GST'");
  edit_outside("DELETE FROM tax_codes WHERE code = 'OUTSIDE'");
  restart();
  db::UnitOfWork unit(*pool);
  auto gst = models::load_tax_code(unit, "GST");
  EXPECT_EQ("Standard 15% - most sales and expenses in New Zealand", gst->description);
  EXPECT_DOUBLE_EQ(0.125, gst->rate) << "the rate is the books' own";
  EXPECT_EQ("GST old", gst->name) << "the name is the books' own";
  auto outside = models::load_tax_code(unit, "OUTSIDE");
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ("Outside NZ GST", outside->name);
}

TEST_F(AccountSeeding, SettlementAccountsNeverCarryGstOfTheirOwn) {
  const std::set<std::string> settlement = {"1-1000", "1-1100", "1-1200", "2-1000", "2-1100",
                                            "2-1200", "2-3000", "3-3000", "2-2000", "2-2100"};
  EXPECT_EQ(settlement, std::set<std::string>(models::settlement_account_codes().begin(),
                                              models::settlement_account_codes().end()));
  for (const Account& standard : models::standard_chart()) {
    if (models::is_settlement_account(standard.code)) {
      EXPECT_EQ("EXEMPT", standard.gst_code) << standard.code;
    }
  }
  EXPECT_FALSE(models::is_settlement_account("4-1000"));
}

// ---- Changes from the chart screens -------------------------------------------------

TEST_F(AccountChanges, CreatesACustomAccount) {
  db::UnitOfWork unit(*pool);
  Account created = accounts::create_account(unit, form("  6-9100 ", "  Cleaning  ", "EXPENSE", "", " Weekly "));
  EXPECT_EQ("6-9100", created.code);
  EXPECT_EQ("Cleaning", created.name);
  EXPECT_EQ("Weekly", created.description);
  EXPECT_EQ("GST", created.gst_code) << "an empty GST code means GST";
  EXPECT_EQ("custom", created.subtype);
  EXPECT_EQ(999, created.sort_order);
  EXPECT_TRUE(created.is_active);
  EXPECT_FALSE(created.is_protected);

  // A type field that names no type gives an expense account.
  int next = 10;
  for (const char* type : {"ASSETS", "asset", "", "Income"}) {
    const std::string code = "5-90" + std::to_string(next++);
    Account odd = accounts::create_account(unit, form(code, "Odd", type));
    EXPECT_EQ(AccountType::EXPENSE, odd.type) << "[" << type << "]";
  }
  Account asset = accounts::create_account(unit, form("1-3000", "Tools", "ASSET", "ZERO"));
  EXPECT_EQ(AccountType::ASSET, asset.type);
  EXPECT_EQ("ZERO", asset.gst_code);
}

TEST_F(AccountChanges, RefusesCodesOutOfShapeOrInUse) {
  db::UnitOfWork unit(*pool);
  for (const char* code : {"", "   ", "69100", "6-910", "6-91000", "A-1000", "6_9100", "6-91a0", "6-9100/edit",
                           "66-100", "-69100", "6-9 100"}) {
    try {
      accounts::create_account(unit, form(code, "Odd"));
      ADD_FAILURE() << "accepted [" << code << "]";
    } catch (const accounts::AccountError& refused) {
      EXPECT_STREQ("Account codes are a band digit, a hyphen and four digits, such as 6-9100.", refused.what());
    }
  }
  try {
    accounts::create_account(unit, form(" 4-1000 ", "Second sales"));
    ADD_FAILURE() << "a code in use was accepted";
  } catch (const accounts::AccountError& refused) {
    EXPECT_STREQ("Account code 4-1000 is already in use.", refused.what());
  }
  EXPECT_EQ("Sales & Services", accounts::require_account(unit, "4-1000").name);
  EXPECT_EQ(35, count("accounts"));
}

TEST_F(AccountChanges, AGstCodeThatDoesNotExistIsRefusedByTheDatabase) {
  db::UnitOfWork unit(*pool);
  EXPECT_THROW(accounts::create_account(unit, form("6-9100", "Odd", "EXPENSE", "NOPE")), SQLite::Exception);
}

TEST_F(AccountChanges, ProtectedAccountsKeepTheirTypeButTakeANewName) {
  db::UnitOfWork unit(*pool);
  Account gst = accounts::update_account(unit, "2-2000", form("", " GST on sales ", "EXPENSE", ""));
  EXPECT_EQ("GST on sales", gst.name);
  EXPECT_EQ(AccountType::LIABILITY, gst.type);
  EXPECT_EQ("EXEMPT", gst.gst_code) << "an empty GST code keeps the old one";

  Account rent = accounts::update_account(unit, "6-2000", form("", "Rent", "ASSET", "GST"));
  EXPECT_EQ(AccountType::ASSET, rent.type);
  EXPECT_EQ("GST", rent.gst_code);
  Account kept = accounts::update_account(unit, "6-2000", form("", "Rent", "NONSENSE"));
  EXPECT_EQ(AccountType::ASSET, kept.type) << "a type field naming no type keeps the type";
  EXPECT_THROW(accounts::update_account(unit, "9-9999", form("", "Ghost")), accounts::AccountNotFound);
}

TEST_F(AccountChanges, ControlAccountsCannotBeArchived) {
  db::UnitOfWork unit(*pool);
  for (const std::string& code : protected_codes) {
    const std::string name = accounts::require_account(unit, code).name;
    try {
      accounts::archive_account(unit, code, money::ZERO);
      ADD_FAILURE() << code << " was archived";
    } catch (const accounts::AccountError& refused) {
      EXPECT_EQ(name + " is a control account and cannot be archived.", std::string(refused.what()));
    }
    EXPECT_TRUE(accounts::require_account(unit, code).is_active) << code;
  }
}

TEST_F(AccountChanges, ArchivingNeedsTheBalanceToBeGone) {
  struct Case {
    const char* balance;
    const char* refusal;  // nullptr: archived
  };
  const Case cases[] = {
      {"-0.004", nullptr},
      {"0.005", nullptr},
      {"0", nullptr},
      {"0.006", "Insurance still has a balance of $0.01 - move it to another account first."},
      {"12.50", "Insurance still has a balance of $12.50 - move it to another account first."},
      {"-1234567.5", "Insurance still has a balance of $1,234,567.50 - move it to another account first."},
  };
  for (const Case& c : cases) {
    db::UnitOfWork unit(*pool);
    accounts::restore_account(unit, "6-4000");
    const Decimal balance = *Decimal::from_string(c.balance);
    if (c.refusal == nullptr) {
      EXPECT_EQ("Insurance", accounts::archive_account(unit, "6-4000", balance).name) << c.balance;
      EXPECT_FALSE(accounts::require_account(unit, "6-4000").is_active) << c.balance;
    } else {
      try {
        accounts::archive_account(unit, "6-4000", balance);
        ADD_FAILURE() << "archived with " << c.balance;
      } catch (const accounts::AccountError& refused) {
        EXPECT_STREQ(c.refusal, refused.what());
      }
      EXPECT_TRUE(accounts::require_account(unit, "6-4000").is_active) << c.balance;
    }
  }
}

TEST_F(AccountChanges, ArchivedAccountsLeaveTheActiveListsAndComeBack) {
  db::UnitOfWork unit(*pool);
  accounts::archive_account(unit, "6-4100", money::ZERO);
  auto has = [](const std::vector<Account>& list, const std::string& code) {
    for (const Account& a : list) {
      if (a.code == code) return true;
    }
    return false;
  };
  EXPECT_FALSE(has(accounts::list_accounts(unit), "6-4100"));
  EXPECT_TRUE(has(accounts::list_accounts(unit, true), "6-4100"));
  EXPECT_FALSE(has(accounts::active_accounts_of_types(unit, {AccountType::EXPENSE}), "6-4100"));
  EXPECT_EQ("ACC Levies", accounts::restore_account(unit, "6-4100").name);
  EXPECT_TRUE(has(accounts::active_accounts_of_types(unit, {AccountType::EXPENSE}), "6-4100"));
  EXPECT_FALSE(has(accounts::active_accounts_of_types(unit, {AccountType::EXPENSE}), "4-1000"));
  std::vector<Account> in_order = accounts::list_accounts(unit, true);
  EXPECT_TRUE(std::is_sorted(in_order.begin(), in_order.end(),
                             [](const Account& a, const Account& b) { return a.code < b.code; }));
}

TEST_F(AccountChanges, TemplateGlobalsNameEveryType) {
  nlohmann::json labels = accounts::account_type_labels();
  EXPECT_EQ(5u, labels.size());
  EXPECT_EQ("Income", labels["REVENUE"]);
  EXPECT_EQ("Things you owe - bills, GST to pay, loans", accounts::account_type_help()["LIABILITY"]);
  EXPECT_EQ("EXPENSE", accounts::account_type_enumeration()["EXPENSE"]);
}

// ---- Upgrades of older books ----------------------------------------------------------

TEST_F(AccountUpgrade, OlderChartsGetPlainNamesAndSettlementAccountsLoseGst) {
  edit_outside("UPDATE accounts SET name = 'Cash at Bank', gst_code = 'GST' WHERE code = '1-1000'");
  edit_outside("UPDATE accounts SET name = 'My Own Debtors', gst_code = 'GST' WHERE code = '1-1100'");
  edit_outside("UPDATE accounts SET name = 'Telecommunications' WHERE code = '6-7000'");
  edit_outside("UPDATE accounts SET gst_code = 'ZERO' WHERE code = '1-1200'");
  edit_outside("UPDATE accounts SET gst_code = 'GST' WHERE code IN ('2-1100', '6-2000')");
  make_older_books(2);
  restart();
  EXPECT_EQ("Business Bank Account", account("1-1000").name);
  EXPECT_EQ("My Own Debtors", account("1-1100").name) << "a name the user chose stays";
  EXPECT_EQ("Phone & Internet", account("6-7000").name);
  EXPECT_EQ("EXEMPT", account("1-1000").gst_code);
  EXPECT_EQ("EXEMPT", account("1-1100").gst_code);
  EXPECT_EQ("EXEMPT", account("2-1100").gst_code);
  EXPECT_EQ("ZERO", account("1-1200").gst_code) << "a settlement account the user coded ZERO keeps it";
  EXPECT_EQ("GST", account("6-2000").gst_code) << "not a settlement account";
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(3, settings::get_int(unit, settings::SettingKey::schema_version));
}

TEST_F(AccountUpgrade, CurrentBooksAreNeverCorrectedAgain) {
  edit_outside("UPDATE accounts SET name = 'Cash at Bank', gst_code = 'GST' WHERE code = '1-1000'");
  restart();
  EXPECT_EQ("Cash at Bank", account("1-1000").name);
  EXPECT_EQ("GST", account("1-1000").gst_code);
}

}  // namespace
}  // namespace quorva
