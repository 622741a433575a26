#pragma once
// Coding suggestions for bank lines: the business's own coding history first, then a fixed table
// of New Zealand merchant and description patterns. Deterministic and cheap; only ever a suggestion.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/unit_of_work.hpp"

namespace quorva::services {

struct CodingSuggestion {
  std::optional<std::string> code;  // an account code, or nothing
  std::string tax_code = "GST";     // a GST code
  std::string source;               // "your previous entries", "common descriptions" or "default"
  std::string confidence;           // "high", "medium" or "none"
};

// The suggestion for a bank line's description. `money_in` says which way the money went, so
// only accounts that fit the direction are offered (income for money in, expenses for money out).
CodingSuggestion suggest_account(db::UnitOfWork& unit, std::string_view description, bool money_in = false);

}  // namespace quorva::services
