// Fringe benefit tax arithmetic: which quarter and tax year a date falls in at the edges of the
// year, the FBT due at each rate rounded to the cent, how employee names are compared, and the
// label of the payable figure for the rates a quarter used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/books/money/money.hpp"
#include "services/tax/fbt/fbt.hpp"

namespace quorva {
namespace {

TEST(FbtQuarters, EachDateFallsInTheQuarterAndTaxYearEndingThe31MarchAfterIt) {
  struct Case {
    const char* date;
    int quarter;
    int tax_year;
  };
  const std::vector<Case> cases = {
      {"2026-02-15", 4, 2026}, {"2026-04-15", 1, 2027},  // the two examples of the register
      {"2026-03-31", 4, 2026}, {"2026-04-01", 1, 2027},  // the last day of a tax year and the first of the next
      {"2026-06-30", 1, 2027}, {"2026-07-01", 2, 2027}, {"2026-09-30", 2, 2027}, {"2026-10-01", 3, 2027},
      {"2026-12-31", 3, 2027}, {"2027-01-01", 4, 2027}, {"2028-02-29", 4, 2028},
  };
  for (const Case& item : cases) {
    const fbt::TaxQuarter got = fbt::quarter_of(*clock::parse_iso_date(item.date));
    EXPECT_EQ(item.quarter, got.quarter) << item.date;
    EXPECT_EQ(item.tax_year, got.tax_year) << item.date;
  }
  EXPECT_EQ("1 January - 31 March", fbt::quarter_label(4));
  EXPECT_EQ("Quarter 7", fbt::quarter_label(7));
}

TEST(FbtDue, TheValueAtItsRateRoundedHalfUpToTheCent) {
  struct Case {
    double value;
    const char* rate;
    const char* due;
  };
  const std::vector<Case> cases = {
      {1000.00, "SINGLE", "639.30"},    {1000.00, "POOLED", "492.50"},
      {1000.00, "ALTERNATE", "639.30"},  // a code outside the table is the single rate
      {1.50, "SINGLE", "0.96"},          // 0.95895
      {0.10, "POOLED", "0.05"},          // 0.04925
      {250.00, "SINGLE", "159.83"},      // 159.825: in doubles, ×100 and rounding half up gives 159.82
      {12345.67, "POOLED", "6080.24"},   // 6080.242475
  };
  for (const Case& item : cases) {
    models::FbtBenefit benefit;
    benefit.taxable_value = item.value;
    benefit.fbt_rate = item.rate;
    EXPECT_EQ(money::to_decimal(item.due), fbt::fbt_due(benefit)) << item.value << " " << item.rate;
  }
}

TEST(FbtEmployees, NamesAreComparedTrimmedAndRegardlessOfLetterCase) {
  const std::vector<std::pair<const char*, const char*>> same = {
      {"Aroha Ngata", "aroha ngata "}, {"  TAMATI  ", "tamati"}, {"Ārana Ōtaki", "āRANA ōtaki"}, {"ÉMILE", "émile"}};
  for (const auto& [a, b] : same) EXPECT_EQ(fbt::employee_key(a), fbt::employee_key(b)) << a << " / " << b;
  const std::vector<std::pair<const char*, const char*>> different = {
      {"Aroha Ngata", "Aroha Ngati"}, {"Ana", "Āna"}, {"Mere Smith", "MereSmith"}};
  for (const auto& [a, b] : different) EXPECT_NE(fbt::employee_key(a), fbt::employee_key(b)) << a << " / " << b;
}

TEST(FbtPayableLabel, NamesTheRatesTheQuarterUsed) {
  using Codes = std::vector<std::string>;
  EXPECT_EQ("FBT payable (single rate 63.93%)", fbt::payable_label(Codes{"SINGLE"}));
  EXPECT_EQ("FBT payable (pooled rate 49.25%)", fbt::payable_label(Codes{"POOLED"}));
  EXPECT_EQ("FBT payable (single rate 63.93% and pooled rate 49.25%)", fbt::payable_label(Codes{"POOLED", "SINGLE"}));
  EXPECT_EQ("FBT payable (single rate 63.93%)", fbt::payable_label(Codes{}));
}

}  // namespace
}  // namespace quorva
