#pragma once
// Fringe benefit tax: a register of the benefits an employer gives its employees, each filed
// under the quarter of the tax year (ending 31 March) in which it was provided, with the FBT due
// on each at the single or the pooled rate, and the quarter's figures for the IR4 working paper.
// Nothing here posts to the ledger. Every operation takes the caller's unit of work.
//
//     fbt::record_benefit(unit, form, clock::today());       // throws FbtError, commits
//     fbt::QuarterFigures q = fbt::quarter_figures(unit, 1, 2027);
//     std::string body = fbt::ir4_body(q);                    // for pdf::report_html

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/tax/fbt.hpp"

namespace quorva::fbt {

using models::FbtBenefit;

// A benefit the register refuses. The message is a whole sentence for the user; nothing has been
// written when it is thrown.
struct FbtError : UserError {
  using UserError::UserError;
};

// A code, the label the screens show for it, and (for rates) the rate itself.
struct Rate {
  std::string code;
  std::string label;
  Decimal rate;
};
struct Choice {
  std::string code;
  std::string label;
};

// SINGLE "Single rate" 0.6393, then POOLED "Pooled rate" 0.4925.
const std::vector<Rate>& rates();

// MOTOR_VEHICLE, LOW_INTEREST_LOAN, FREE_GOODS, SUBSIDISED_TRANSPORT, MEMBERSHIP, OTHER with their labels.
const std::vector<Choice>& benefit_types();

// The rate of a rate code; the single rate for a code outside the table.
Decimal rate_of(std::string_view code);

// The label of a benefit type code; the code itself when outside the table.
std::string type_label(std::string_view code);

// "1 April - 30 June" ... "1 January - 31 March" for 1 to 4; "Quarter {n}" otherwise.
std::string quarter_label(int quarter);

// Where a date falls: January to March is quarter 4 of the tax year ending that March; April to
// December are quarters 1 to 3 of the tax year ending the next March. A tax year is named by the
// calendar year in which it ends.
struct TaxQuarter {
  int quarter = 1;
  int tax_year = 0;
};
TaxQuarter quarter_of(clock::Date date);

// Taxable value × the rate of its code, rounded to the cent.
Decimal fbt_due(const FbtBenefit& benefit);

// A benefit as typed on the register's form.
struct BenefitForm {
  std::string employee_name;
  std::string benefit_type = "MOTOR_VEHICLE";
  std::string taxable_value;
  std::string fbt_rate = "SINGLE";
  std::string date_provided;
  std::string description;
  std::string notes;
};

// Records the benefit and commits: the name, description and notes trimmed (and cut to the
// columns' lengths), an unknown type as OTHER, an unknown rate as SINGLE, the date provided when
// it is a real ISO date else `today`, with the quarter and tax year that follow from it. Throws
// FbtError, writing nothing, when the name is blank or the taxable value is not an amount above
// zero (unreadable, zero once rounded to the cent, or negative).
FbtBenefit record_benefit(db::UnitOfWork& unit, const BenefitForm& form, clock::Date today);

// Removes the benefit and commits; false (nothing written) when there is no such id.
bool remove_benefit(db::UnitOfWork& unit, long long id);

// One quarter's row of the register: taxable values and FBT due, each summed and rounded to the
// cent (the FBT of each benefit rounded before summing).
struct QuarterTotal {
  int quarter = 1;
  std::string label;
  Decimal value;
  Decimal fbt;
  long long count = 0;
};

// A tax year of the register: its benefits by quarter then date provided, and quarters 1 to 4.
struct YearRegister {
  int tax_year = 0;
  std::vector<FbtBenefit> benefits;
  std::array<QuarterTotal, 4> totals;
};
YearRegister year_register(db::UnitOfWork& unit, int tax_year);

// The figures of the IR4 working paper for a quarter; any quarter and year (none recorded: zeros).
struct QuarterFigures {
  int quarter = 1;
  int tax_year = 0;
  Decimal total_value;          // the taxable values, summed and rounded to the cent
  Decimal fbt_payable;          // each benefit's FBT due, summed
  long long num_employees = 0;  // distinct names, compared trimmed and regardless of letter case
  long long benefit_count = 0;
  std::vector<std::string> rates_used;  // the rate codes the benefits used, in the order of rates()
};
QuarterFigures quarter_figures(db::UnitOfWork& unit, int quarter, int tax_year);

// How a name is compared when counting employees: trimmed, letters in lower case (ASCII and
// the accented Latin letters, macrons included), so "Aroha Ngata" and "aroha ngata " are one.
std::string employee_key(std::string_view name);

// The label of the payable figure, naming the rates the benefits used: "FBT payable (single
// rate 63.93%)", "(pooled rate 49.25%)", or both joined by "and"; the single rate when none.
std::string payable_label(const std::vector<std::string>& rates_used);

// The IR4 working paper's body (for pdf::report_html): quarter, tax year, employees, taxable
// value and the FBT payable, then a notice. Every text is escaped.
std::string ir4_body(const QuarterFigures& figures);

// ---- Records for templates --------------------------------------------------------------

// Every column (date as ISO text, value as a number) with type_label, rate_label, rate_percent
// ("63.93"), fbt_due and quarter_label.
nlohmann::json benefit_record(const FbtBenefit& benefit);
nlohmann::json quarter_total_record(const QuarterTotal& total);
// [{code, label, percent}] and [{code, label}] and [{number, label}] for 1 to 4.
nlohmann::json rates_record();
nlohmann::json benefit_types_record();
nlohmann::json quarters_record();

}  // namespace quorva::fbt
