// The wizard's readings of what the owner typed: steps held within one to four, the invoice
// prefix tidied, and due days as a whole number whatever arrives.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/frame/setup_wizard/setup_wizard.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

TEST(SetupWizard, StepsAreHeldWithinOneToFour) {
  const std::vector<std::pair<std::string, int>> cases = {{"", 1},  {"1", 1},   {"0", 1},   {"-7", 1}, {"abc", 1},
                                                          {"2", 2}, {"3.9", 3}, {" 4 ", 4}, {"9", 4},  {"1e9", 4}};
  for (const auto& [text, step] : cases) EXPECT_EQ(step, setup_wizard::clamp_step(text)) << "[" << text << "]";
}

TEST(SetupWizard, PrefixIsTrimmedAndInCapitals) {
  EXPECT_EQ("HLD", setup_wizard::normalised_prefix("  hld "));
  EXPECT_EQ("INV", setup_wizard::normalised_prefix(" \t "));
  EXPECT_EQ("A-2026", setup_wizard::normalised_prefix("a-2026"));
}

TEST(SetupWizard, DueDaysAreStoredAsAWholeNumber) {
  testing::TempFolder folder;
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  migrations::run_migrations(pool);
  const std::vector<std::pair<double, std::string>> cases = {{20.9, "20"},
                                                             {-3.5, "-3"},
                                                             {0, "0"},
                                                             {1e300, "9000000000000000"},
                                                             {std::numeric_limits<double>::quiet_NaN(), "14"}};
  for (const auto& [days, stored] : cases) {
    db::UnitOfWork unit(pool);
    setup_wizard::save_invoicing(unit, "inv", days);
    EXPECT_EQ(stored, settings::get(unit, "invoice_due_days")) << days;
    EXPECT_EQ("INV", settings::get(unit, "invoice_prefix"));
  }
}

}  // namespace
}  // namespace quorva
