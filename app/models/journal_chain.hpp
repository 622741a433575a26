#pragma once
// The journal as the chain check reads it: only the fields the fingerprint text is made of,
// streamed in ascending id without building full entries, so a million entries read in
// about a second.

#include <functional>
#include <string>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::models {

struct ChainLine {
  std::string account_code;
  double debit = 0;   // NULL reads as 0
  double credit = 0;
};

// One entry in the record; the visitor gets the same object each time, refilled in place.
struct ChainLink {
  long long id = 0;
  std::string date;        // the ISO date (the first ten characters of what is stored)
  std::string reference;
  std::string description;
  std::string entry_type;  // the stored name, checked to be a known type
  std::string previous_hash;
  std::string current_hash;
  std::vector<ChainLine> lines;  // only the first `line_count` are this entry's
  std::size_t line_count = 0;
};

// Visits every entry in the record (drafts left out) in ascending id with its lines in id
// order. Throws std::runtime_error on an unreadable date or an unknown entry type, as the
// full entry reader does.
void for_each_chain_link(db::UnitOfWork& unit, const std::function<void(const ChainLink&)>& visit);

}  // namespace quorva::models
