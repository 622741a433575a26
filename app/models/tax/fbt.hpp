#pragma once
// Fringe benefits: the register `fbt_benefits` (one row per benefit given to an employee, filed
// under the quarter and tax year of the date it was provided) and `fbt_filings`, kept in the
// schema for filed quarters. The rules (rates, quarters, what may be recorded) live in
// services/tax/fbt.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

struct FbtBenefit {
  long long id = 0;
  std::string employee_name;
  std::string benefit_type;  // a benefit type code (MOTOR_VEHICLE ...)
  std::string description;
  clock::Date date_provided{};
  double taxable_value = 0;  // dollars rounded to the cent; read it with money::to_decimal
  std::string fbt_rate = "SINGLE";
  int quarter = 1;   // 1 to 4 of the tax year
  int tax_year = 0;  // the calendar year in which the tax year ends (31 March)
  std::optional<long long> journal_entry_id;
  std::string notes;
  std::string created_at;  // UTC
};

db::TableDefinition fbt_benefits_table();

// Filed quarters: declared for the books' shape; nothing reads or writes it yet.
db::TableDefinition fbt_filings_table();

// The benefits of one tax year, by quarter and then date provided (then id).
std::vector<FbtBenefit> load_fbt_benefits_of_year(db::UnitOfWork& unit, int tax_year);

// The benefits of one quarter of a tax year, by date provided (then id).
std::vector<FbtBenefit> load_fbt_benefits_of_quarter(db::UnitOfWork& unit, int quarter, int tax_year);

// Inserts the benefit with created_at set to now; returns its id. Does not commit.
long long insert_fbt_benefit(db::UnitOfWork& unit, const FbtBenefit& benefit);

// Deletes the benefit; false when there is no such id. Does not commit.
bool delete_fbt_benefit(db::UnitOfWork& unit, long long id);

}  // namespace quorva::models
