// The settings store against a real SQLite file.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using settings::SettingKey;

class SettingsStore : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }
  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(SettingsStore, ReadsStoredValuesBeforeDefaults) {
  db::UnitOfWork unit(*pool);
  EXPECT_EQ("", settings::get(unit, SettingKey::company_name));
  EXPECT_EQ("Your business", settings::company_name(unit));
  EXPECT_EQ("INV", settings::get(unit, SettingKey::invoice_prefix));
  EXPECT_EQ("", settings::get(unit, SettingKey::manager_access)) << "no default row";
  EXPECT_EQ("fallback", settings::get(unit, SettingKey::manager_access, "fallback"));
  EXPECT_EQ("", settings::get(unit, SettingKey::company_name, "fallback")) << "a stored empty value wins";
}

TEST_F(SettingsStore, ReadsBooleansAndNumbersForgivingly) {
  db::UnitOfWork unit(*pool);
  struct BoolCase {
    const char* stored;
    bool expected;
  };
  for (auto [stored, expected] : std::vector<BoolCase>{
           {" Yes ", true}, {"ON", true}, {"1", true}, {"true", true}, {"y", false}, {"2", false}, {"", false}}) {
    settings::set(unit, SettingKey::ai_enabled, stored);
    EXPECT_EQ(expected, settings::get_bool(unit, SettingKey::ai_enabled)) << "[" << stored << "]";
  }
  struct IntCase {
    const char* stored;
    long long expected;
  };
  for (auto [stored, expected] : std::vector<IntCase>{
           {"14.9", 14}, {"-3.5", -3}, {"1e2", 100}, {"abc", 7}, {"", 7}, {"inf", 7}, {"nan", 7}, {" 30 ", 30}}) {
    settings::set(unit, SettingKey::ai_max_tokens, stored);
    EXPECT_EQ(expected, settings::get_int(unit, SettingKey::ai_max_tokens, 7)) << "[" << stored << "]";
  }
}

TEST_F(SettingsStore, ConvenienceReadersClampAndFallBack) {
  db::UnitOfWork unit(*pool);
  settings::set(unit, SettingKey::invoice_due_days, "-5");
  EXPECT_EQ(0, settings::invoice_due_days(unit));
  settings::set(unit, SettingKey::invoice_due_days, "twenty");
  EXPECT_EQ(14, settings::invoice_due_days(unit));
  settings::set(unit, SettingKey::invoice_prefix, "   ");
  EXPECT_EQ("INV", settings::invoice_prefix(unit));
  settings::set(unit, SettingKey::invoice_prefix, " ABC ");
  EXPECT_EQ("ABC", settings::invoice_prefix(unit));
}

TEST_F(SettingsStore, WritesAreCutCommittedAndSeedingKeepsThem) {
  {
    db::UnitOfWork unit(*pool);
    settings::set(unit, SettingKey::company_address, std::string(2001, 'a'));
    settings::set(unit, SettingKey::invoice_prefix, "ABC");
    settings::set(unit, SettingKey::company_phone, "021 555 0100", /*commit=*/false);
    // closed without commit: the phone number is discarded
  }
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(2000u, settings::get(unit, SettingKey::company_address).size());
  EXPECT_EQ("", settings::get(unit, SettingKey::company_phone));
  settings::seed_defaults(unit);
  EXPECT_EQ("ABC", settings::get(unit, SettingKey::invoice_prefix));
  EXPECT_THROW(settings::set(unit, "no_such_key", "x"), std::invalid_argument);

  auto all = settings::get_all(unit);
  EXPECT_EQ(51u, all.size());
  EXPECT_EQ("ABC", all["invoice_prefix"]);
  EXPECT_EQ("", all["training_kind"]);
}

TEST_F(SettingsStore, UpgradingTwiceChangesNothing) {
  migrations::run_migrations(*pool);
  db::UnitOfWork unit(*pool);
  SQLite::Statement count(unit.connection(), "SELECT COUNT(*) FROM app_settings");
  ASSERT_TRUE(count.executeStep());
  EXPECT_EQ(43, count.getColumn(0).getInt());
  EXPECT_EQ(3, settings::get_int(unit, SettingKey::schema_version));
}

}  // namespace
}  // namespace quorva
