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
// History first (source "your previous entries", confidence "high", the account's own GST code),
// then the patterns ("common descriptions", "medium"), else no account with "GST", "default", "none".
// One history query per call; reads only.
CodingSuggestion suggest_account(db::UnitOfWork& unit, std::string_view description, bool money_in = false);

// The account the business coded similar descriptions to most often, or nothing. Reads the
// `line_limit` most recent lines of POSTED entries, newest entry first; each line whose account
// exists and fits the direction (REVENUE for money in, EXPENSE for money out) votes with the number
// of description words it shares. A tie goes to the account that got its first vote earliest.
// A description with no usable words (only stop words, short words and numbers) gives nothing.
std::optional<std::string> from_history(db::UnitOfWork& unit, std::string_view description, bool money_in = false,
                                        int line_limit = 400);

// The (account code, GST code) of the first pattern keyword found as a whole word in the
// description, groups and keywords tried in order, from the money-in or the money-out table; or
// nothing. The account is answered whether or not it still exists in the chart.
std::optional<std::pair<std::string, std::string>> from_rules(std::string_view description, bool money_in);

}  // namespace quorva::services
