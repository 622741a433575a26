// The report CSV files' amounts and file names.

#include <gtest/gtest.h>

#include "services/books/exports/exports.hpp"
#include "services/books/money/money.hpp"

namespace quorva {
namespace {

TEST(ReportExports, AmountsArePlainNumbersWithTwoDecimals) {
  struct Case {
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"1234.56", "1234.56"},
      {"1234567.891", "1234567.89"},
      {"250", "250.00"},
      {"-8", "-8.00"},
      {"-0.001", "0.00"},
      {"0", "0.00"},
      {"2.345", "2.35"},
      {"-2.345", "-2.35"},
      {"0.1", "0.10"},
      // Past what a double holds exactly: the cents survive.
      {"90071992547409.93", "90071992547409.93"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.written, exports::amount(*Decimal::from_string(c.value))) << c.value;
  }
}

TEST(ReportExports, FileNamesCarryTheReportAndItsDates) {
  const clock::Date start = *clock::parse_iso_date("2025-04-01");
  const clock::Date end = *clock::parse_iso_date("2025-04-30");
  EXPECT_EQ("profit-loss-2025-04-01-to-2025-04-30.csv", exports::file_name("profit-loss", start, end));
  EXPECT_EQ("balance-sheet-2025-04-30.csv", exports::file_name("balance-sheet", end));
}

TEST(ReportExports, TextCellsAreNeutralisedAndTotalsFollowTheItems) {
  reports::TrialBalance report;
  report.rows = {{"1-1000", "=HYPERLINK(\"http://x\")", "ASSET", money::to_decimal("115"), Decimal()},
                 {"4-1000", "Sales, counter", "REVENUE", Decimal(), money::to_decimal("115")}};
  report.total_debit = money::to_decimal("115");
  report.total_credit = money::to_decimal("115");
  EXPECT_EQ(
      "Code,Account,Type,Debit,Credit\n"
      "1-1000,\"'=HYPERLINK(\"\"http://x\"\")\",ASSET,115.00,0.00\n"
      "4-1000,\"Sales, counter\",REVENUE,0.00,115.00\n"
      "Total,,,115.00,115.00\n",
      exports::trial_balance_csv(report));
}

}  // namespace
}  // namespace quorva
