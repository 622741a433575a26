#pragma once
// Coding suggestions for bank lines: the business's own coding history first, then a fixed table
// of New Zealand merchant and description patterns. Deterministic and cheap; only ever a suggestion.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::bank::suggestions {

struct CodingSuggestion {
  std::optional<std::string> code;  // an account code, or nothing
  std::string tax_code = "GST";     // a GST code
  std::string source;               // "your previous entries", "common descriptions" or "default"
  std::string confidence;           // "high", "medium" or "none"
};

// The suggestion for a bank line's description. `money_in` says which way the money went, so
// only accounts that fit the direction are offered (income for money in, expenses for money out).
// A GST settlement with Inland Revenue first (`from_tax_settlement`: "common descriptions",
// "medium"), since the history only knows income and expense accounts; then history (source
// "your previous entries", confidence "high", the account's own GST code), then the patterns
// ("common descriptions", "medium"; a pattern with no account gives no account, its GST code and
// confidence "none"), else no account with "GST", "default", "none".
// One history query per call; reads only.
CodingSuggestion suggest_account(db::UnitOfWork& unit, std::string_view description, bool money_in = false);

// The account the business coded similar descriptions to most often, or nothing. Reads the
// `line_limit` most recent lines of POSTED entries, newest entry first; each line whose account
// exists and fits the direction (REVENUE for money in, EXPENSE for money out) votes with the number
// of description words it shares. A tie goes to the account that got its first vote earliest.
// A description with no usable words (only stop words, short words and numbers) gives nothing.
std::optional<std::string> from_history(db::UnitOfWork& unit, std::string_view description, bool money_in = false,
                                        int line_limit = 400);

// The business's recent coding, read once and asked about many descriptions (a page of bank lines):
// `suggest` and `account_from_history` answer as `suggest_account` and `from_history` do.
class CodingHistory {
 public:
  explicit CodingHistory(db::UnitOfWork& unit, int line_limit = 400);
  CodingSuggestion suggest(std::string_view description, bool money_in);
  std::optional<std::string> account_from_history(std::string_view description, bool money_in) const;

 private:
  struct Line {
    std::string account_code;
    std::string account_type;  // empty when the account is gone
    std::set<std::string> words;
  };
  db::UnitOfWork& unit_;
  std::vector<Line> lines_;                       // newest entry first
  std::map<std::string, std::string> gst_codes_;  // account code -> its GST code, as asked
};

// The (account code, GST code) of the first pattern keyword found as a whole word in the
// description, groups and keywords tried in order, from the money-in or the money-out table; or
// nothing. The account is answered whether or not it still exists in the chart; an empty account
// says the description is known to have none to suggest (PAYE, income tax: "", "EXEMPT").
// A settlement of GST with Inland Revenue comes before the tables (`from_tax_settlement`).
std::optional<std::pair<std::string, std::string>> from_rules(std::string_view description, bool money_in);

// ("2-2000", "EXEMPT") when the description names Inland Revenue ("inland revenue", "ird") and
// GST, as whole words: paying GST to Inland Revenue, or a GST refund from it, settles the GST
// accounts and is neither income nor an expense. Nothing otherwise.
std::optional<std::pair<std::string, std::string>> from_tax_settlement(std::string_view description);

}  // namespace quorva::bank::suggestions
