#pragma once
// The GST codes: the table `tax_codes`, the four standard codes, and their SQL.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.hpp"

namespace quorva::models {

// One GST treatment. `name` is also the code's label on screens and
// `description` its plain-language help. The rate is what the table holds
// (0.15 or 0); read it with money::to_decimal before computing with it.
struct TaxCode {
  std::string code;
  std::string name;
  double rate = 0;
  std::string description;
};

// The four codes every set of books has, in their documented order: GST, ZERO, EXEMPT, OUTSIDE.
const std::vector<TaxCode>& standard_tax_codes();

db::TableDefinition tax_codes_table();

// Every stored code, in code order.
std::vector<TaxCode> load_tax_codes(db::UnitOfWork& unit);

// The stored code of that name, or nothing.
std::optional<TaxCode> load_tax_code(db::UnitOfWork& unit, std::string_view code);

// Inserts a new row (without committing); the database refuses a code that exists.
void insert_tax_code(db::UnitOfWork& unit, const TaxCode& tax_code);

// Replaces the description of an existing code (without committing).
void save_tax_code_description(db::UnitOfWork& unit, std::string_view code, std::string_view description);

}  // namespace quorva::models
