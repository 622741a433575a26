// Suggestions for coding a bank line: what the business did before with similar words, then the
// pattern bank (coding_suggestions_patterns.cpp).

#include "services/bank/suggestions/suggestions.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <set>

#include "models/books/account.hpp"

namespace quorva::bank::suggestions {
namespace {

// Words too common in bank descriptions to say anything about what was bought.
const std::set<std::string, std::less<>>& stop_words() {
  static const std::set<std::string, std::less<>> words = {
      "nz",    "and",    "app",    "inc",    "ltd",    "new",     "pty",     "the",     "card",    "visa",
      "debit", "credit", "direct", "eftpos", "mobile", "limited", "payment", "zealand", "transfer"};
  return words;
}

bool all_digits(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The comparable words of a text: lower-case runs of a-z and 0-9, at least three characters,
// neither a stop word nor all digits.
std::set<std::string> words_of(std::string_view text) {
  std::set<std::string> words;
  std::string piece;
  auto keep = [&] {
    if (piece.size() >= 3 && !all_digits(piece) && !stop_words().contains(piece)) words.insert(piece);
    piece.clear();
  };
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      piece += c;
    } else {
      keep();
    }
  }
  keep();
  return words;
}

std::string_view fitting_account_type(bool money_in) {
  return models::account_type_name(money_in ? models::AccountType::REVENUE : models::AccountType::EXPENSE);
}

}  // namespace

CodingHistory::CodingHistory(db::UnitOfWork& unit, int line_limit) : unit_(unit) {
  // The account's type comes with the line (NULL when the account is gone), so one query serves.
  // A reversal is the undoing of a voided coding, not a coding: it does not vote.
  SQLite::Statement query(unit.connection(),
                          "SELECT l.account_code, l.description, e.description, a.type "
                          "FROM journal_lines l JOIN journal_entries e ON e.id = l.journal_entry_id "
                          "LEFT JOIN accounts a ON a.code = l.account_code "
                          "WHERE e.status = 'POSTED' AND e.entry_type <> 'REVERSAL' "
                          "ORDER BY e.id DESC, l.id ASC LIMIT ?");
  query.bind(1, line_limit);
  while (query.executeStep()) {
    lines_.push_back({query.getColumn(0).getString(),
                      query.getColumn(3).isNull() ? std::string() : query.getColumn(3).getString(),
                      words_of(query.getColumn(1).getString() + " " + query.getColumn(2).getString())});
  }
}

std::optional<std::string> CodingHistory::account_from_history(std::string_view description, bool money_in) const {
  const std::set<std::string> wanted = words_of(description);
  if (wanted.empty()) return std::nullopt;
  const std::string_view fitting_type = fitting_account_type(money_in);
  struct Tally {
    std::size_t votes = 0;
    std::size_t first_vote = 0;  // reading position of the first vote, for ties
  };
  std::map<std::string, Tally> tallies;
  std::size_t position = 0;
  for (const Line& line : lines_) {
    ++position;
    if (line.account_type != fitting_type) continue;
    std::size_t shared = 0;
    for (const std::string& word : line.words) shared += wanted.contains(word) ? 1 : 0;
    if (shared == 0) continue;
    auto [tally, added] = tallies.try_emplace(line.account_code);
    if (added) tally->second.first_vote = position;
    tally->second.votes += shared;
  }

  const std::string* best = nullptr;
  const Tally* best_tally = nullptr;
  for (const auto& [code, tally] : tallies) {
    if (best_tally == nullptr || tally.votes > best_tally->votes ||
        (tally.votes == best_tally->votes && tally.first_vote < best_tally->first_vote)) {
      best = &code;
      best_tally = &tally;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

CodingSuggestion CodingHistory::suggest(std::string_view description, bool money_in) {
  if (auto settlement = from_tax_settlement(description)) {
    return {settlement->first, settlement->second, "common descriptions", "medium"};
  }
  if (std::optional<std::string> code = account_from_history(description, money_in)) {
    auto known = gst_codes_.find(*code);
    if (known == gst_codes_.end()) {
      std::optional<models::Account> account = models::load_account(unit_, *code);
      known = gst_codes_.emplace(*code, account ? account->gst_code : "GST").first;
    }
    return {code, known->second, "your previous entries", "high"};
  }
  if (auto match = from_rules(description, money_in)) {
    if (match->first.empty()) return {std::nullopt, match->second, "common descriptions", "none"};
    return {match->first, match->second, "common descriptions", "medium"};
  }
  return {std::nullopt, "GST", "default", "none"};
}

std::optional<std::string> from_history(db::UnitOfWork& unit, std::string_view description, bool money_in,
                                        int line_limit) {
  return CodingHistory(unit, line_limit).account_from_history(description, money_in);
}

CodingSuggestion suggest_account(db::UnitOfWork& unit, std::string_view description, bool money_in) {
  return CodingHistory(unit).suggest(description, money_in);
}

}  // namespace quorva::bank::suggestions
