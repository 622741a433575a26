// Hours between two typed times, and the payment instructions a reminder letter keeps.

#include <gtest/gtest.h>

#include "services/sales/reminders/reminders.hpp"
#include "services/sales/timesheets/timesheets.hpp"

namespace quorva {
namespace {

TEST(TimesheetHours, BetweenTwoTimesOnTheSameDay) {
  struct Case {
    const char* start;
    const char* end;
    const char* hours;
  };
  const Case cases[] = {
      {"09:00", "17:30", "8.5"}, {"9:00", "9:20", "0.33"},  {"00:00", "23:59", "23.98"}, {"08:15:59", "08:30", "0.25"},
      {"22:00", "02:00", "0"},   {"10:00", "10:00", "0"},   {"24:00", "25:00", "0"},     {"09:60", "11:00", "0"},
      {"9", "17", "0"},          {"nine:00", "17:00", "0"}, {"", "17:00", "0"},          {"-1:00", "02:00", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(*Decimal::from_string(c.hours), timesheets::hours_between(c.start, c.end)) << c.start << "-" << c.end;
  }
}

TEST(ReminderInstructions, OnlyLinesAboutPayingEachOnceAtMostSix) {
  EXPECT_EQ((std::vector<std::string>{"Payment due within 14 days."}),
            reminders::payment_instructions("Payment due within 14 days.", "Thank you for your business."));
  EXPECT_EQ((std::vector<std::string>{"BANK: 01-02", "Quote the Invoice Number", "Deposit by Friday"}),
            reminders::payment_instructions("  BANK: 01-02  \r\n\nQuote the Invoice Number",
                                            "BANK: 01-02\nDeposit by Friday"));
  EXPECT_EQ(6u, reminders::payment_instructions("pay 1\npay 2\npay 3\npay 4", "pay 5\npay 6\npay 7").size());
  EXPECT_TRUE(reminders::payment_instructions("", "").empty());
}

}  // namespace
}  // namespace quorva
