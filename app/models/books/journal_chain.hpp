#pragma once
// The journal as the chain check reads it: only the fields the fingerprint text is made of,
// streamed in ascending id without building full entries. A range of ids can be read on its
// own connection, so a large journal is checked in parallel slices.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::models {

struct ChainLine {
  std::string account_code;
  double debit = 0;  // NULL reads as 0
  double credit = 0;
};

// One entry in the record; the visitor gets the same object each time, refilled in place.
struct ChainLink {
  long long id = 0;
  std::string date;  // the ISO date (the first ten characters of what is stored)
  std::string reference;
  std::string description;
  std::string entry_type;  // the stored name, checked to be a known type
  std::string previous_hash;
  std::string current_hash;
  std::string status;            // as stored: POSTED or VOID (drafts are not in the record)
  std::vector<ChainLine> lines;  // only the first `line_count` are this entry's
  std::size_t line_count = 0;
};

// Entries with after_id < id <= up_to_id, whose lines are stored with line ids from
// first_line_id up to (not including) end_line_id. Slices of one check cover every line id
// exactly once; the last slice may also meet lines of entries newer than the check.
struct ChainSlice {
  long long after_id = 0;
  long long up_to_id = 0;
  long long first_line_id = 0;
  long long end_line_id = 0;
  bool last = false;
};

// Thrown by the fast slice reader when lines are not stored in entry order (possible only in
// books edited by hand); the caller then reads with `for_each_chain_link` instead.
struct LinesOutOfEntryOrder : std::runtime_error {
  LinesOutOfEntryOrder() : std::runtime_error("journal lines are not stored in entry order") {}
};

// Visits every entry in the record (drafts left out) in ascending id with its lines in id
// order. Throws std::runtime_error on an unreadable date or an unknown entry type, as the
// full entry reader does.
void for_each_chain_link(db::UnitOfWork& unit, const std::function<void(const ChainLink&)>& visit);

// The same for the entries of one slice, reading the lines in storage order (one sequential
// pass, no index). Throws LinesOutOfEntryOrder when a line is out of entry order or belongs
// to an entry of another slice, which proves the slice saw all its lines, in order.
void for_each_chain_link_in_slice(db::UnitOfWork& unit, ChainSlice slice,
                                  const std::function<void(const ChainLink&)>& visit);

// The id of the first line, in entry order, of the first entry after `entry_id`; nothing when
// no later entry has lines.
std::optional<long long> first_line_after(db::UnitOfWork& unit, long long entry_id);

// The highest id in the record, or 0 for empty books.
long long last_chained_entry_id(db::UnitOfWork& unit);

// The stored fingerprint of the last entry in the record with an id of at most `id` and a
// non-empty fingerprint, or nothing.
std::optional<std::string> last_fingerprint_up_to(db::UnitOfWork& unit, long long id);

}  // namespace quorva::models
