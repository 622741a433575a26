#pragma once
// The GST return (form GST101A) of any period, worked out from the journal on the invoice basis
// or the payments basis, from the date the business registered; the lines behind it; and the
// filing periods to offer. Nothing here writes to the books.
//
//   gst::GstReturn figures = gst::calculate_gst_return(unit, start, end);
//   figures.box15  // GST to pay (negative: a refund)
//
// Every figure is an exact decimal rounded to the cent. Small differences that come from
// rounding GST line by line (below ten cents) follow the ledger; a larger difference between the
// GST the ledger holds and 15 % of the supplies shows as an adjustment (Box 9 or Box 13).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::gst {

// ---- Choices the screens offer ------------------------------------------------------------

struct Choice {
  std::string value;
  std::string label;
};

// "monthly" (Every month), "2-monthly" (Every two months), "6-monthly" (Every six months).
const std::vector<Choice>& frequencies();

// "invoice" and "payments", with the labels the screens show.
const std::vector<Choice>& bases();

// Months in one filing period: 1, 2 or 6; any other frequency counts as two months.
int months_per_period(std::string_view frequency);

// ---- The figures ----------------------------------------------------------------------------

struct GstReturn {
  clock::Date period_start{};
  clock::Date period_end{};
  std::string frequency;            // the frequency setting as stored
  std::string basis = "invoice";    // the basis setting ("invoice" when empty)
  bool gst_registered = false;      // whether the period is inside the registration
  std::string gst_registered_from;  // the registration date as an ISO date, or empty

  Decimal box5;              // total sales and income including GST
  Decimal box6;              // zero-rated supplies included in Box 5
  Decimal box7;              // Box 5 minus Box 6
  Decimal box8;              // GST on sales
  Decimal box9_adjustment;   // Box 9: debit adjustments
  Decimal box10;             // total GST collected: Box 8 plus Box 9
  Decimal box11;             // total purchases and expenses including GST
  Decimal box12;             // GST on purchases
  Decimal box13_adjustment;  // Box 13: credit adjustments
  Decimal box14;             // total GST credit: Box 12 plus Box 13
  Decimal box15;             // GST to pay: Box 10 minus Box 14; negative means a refund

  Decimal exempt_supplies;           // exempt and outside-GST income, net
  Decimal zero_rated_supplies;       // zero-rated income, net
  Decimal sales_subject_to_gst;      // standard-rated sales, net (asset sales included)
  Decimal purchases_subject_to_gst;  // standard-rated purchases, net
  Decimal output_gst_total;          // GST collected as the ledger holds it for the period
  Decimal input_gst_total;           // GST paid as the ledger holds it for the period
  long long transaction_count = 0;   // journal entries counted
};

// The figures of the period [start, end] (both days included) from the entries in the record,
// under the GST settings of these books. A period that ends before the registration date, or
// books that are not registered, give every figure zero and gst_registered false; a period that
// straddles the registration date counts from that date. A start after the end reads nothing.
// Never throws for any dates.
GstReturn calculate_gst_return(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// The figures as the screens and other readers take them, keyed box5 ... box15 with the older
// keys beside them (box9 holds Box 8, box13 holds Box 12, box20 holds Box 15). Outside the
// registration only box5, box6, box7, box8, box9, box11, box13, box20, the four supply figures
// and the descriptive keys are present.
nlohmann::json gst_return_record(const GstReturn& figures);

// ---- The lines behind the return --------------------------------------------------------------

// An income or expense line of the period, as the screen lists it.
struct GstTransaction {
  clock::Date date{};
  long long entry_id = 0;
  std::string description;  // the line's, else the entry's, else the account's name
  std::string account;      // code and name separated by a blank
  std::string tax_code;
  Decimal net;    // credit minus debit: income positive, expenses negative
  Decimal gst;    // on a line coded GST, its share of the GST its entry recorded; else 0
  Decimal gross;  // net plus gst
  bool is_income = false;
};

// Lines of the period (entries in the record dated within [start, end], no registration or basis
// applied) whose tax code is GST, ZERO, EXEMPT or OUTSIDE and whose account is revenue or
// expense, by entry date then entry id; at most `limit` when given.
std::vector<GstTransaction> gst_transactions(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                             std::optional<int> limit = std::nullopt);

// How many lines gst_transactions gives without a limit.
long long count_gst_transactions(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// The row with the keys date, entry_id, description, account, tax_code, net, gst, gross, is_income.
nlohmann::json gst_transaction_record(const GstTransaction& row);

// ---- Filing periods ------------------------------------------------------------------------------

struct FilingPeriod {
  clock::Date start{};
  clock::Date end{};
};

// `count` filing periods of this frequency, the one containing `today` first, then each earlier
// one. Periods end in months chosen so that one always ends on 31 March: every month (monthly);
// January, March, May, July, September and November (two-monthly, and any frequency not offered);
// March and September (six-monthly).
std::vector<FilingPeriod> filing_periods(std::string_view frequency, int count, clock::Date today);

// filing_periods for the frequency setting of these books.
std::vector<FilingPeriod> suggested_periods(db::UnitOfWork& unit, int count = 6, clock::Date today = clock::today());

// `date` moved by `months` (negative goes back). A month's last day stays its month's last day
// (31 May back two months is 31 March); any other day is kept, cut to the target month's length.
clock::Date add_months(clock::Date date, int months);

}  // namespace quorva::gst

// The rest of the module's public interface.
#include "services/tax/gst/settings.hpp"
#include "services/tax/gst/summary.hpp"
