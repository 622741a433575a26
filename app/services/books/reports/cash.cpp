// Cash movement: money in and out of the bank account within a range, month by month.

#include <array>

#include "services/books/money/money.hpp"
#include "services/books/reports/queries.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

constexpr const char* bank_account_code = "1-1000";

constexpr std::array<const char*, 12> short_months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "2026-04" -> "Apr 2026".
std::string month_label(const std::string& year_month) {
  if (year_month.size() != 7) return year_month;
  const int month = std::stoi(year_month.substr(5, 2));
  if (month < 1 || month > 12) return year_month;
  return std::string(short_months[static_cast<std::size_t>(month - 1)]) + " " + year_month.substr(0, 4);
}

}  // namespace

CashMovement cash_movement(db::UnitOfWork& unit, Date start, Date end) {
  CashMovement movement;
  std::int64_t in_cents = 0, out_cents = 0;
  for (const queries::MonthTotals& month : queries::monthly_totals(unit, bank_account_code, start, end)) {
    in_cents += month.debit_cents;
    out_cents += month.credit_cents;
    movement.months.push_back(
        {month_label(month.month), Decimal::scaled(month.debit_cents, -2), Decimal::scaled(month.credit_cents, -2)});
  }
  movement.money_in = Decimal::scaled(in_cents, -2);
  movement.money_out = Decimal::scaled(out_cents, -2);
  movement.net = money::money(movement.money_in - movement.money_out);
  return movement;
}

}  // namespace quorva::reports
