#pragma once
// The record as its fingerprints read it: every entry whose status is not DRAFT, in ascending id,
// with everything the record fingerprint covers and the lines in ascending line id. Streamed,
// without building full entries; a range of ids can be read on a connection of its own, so a
// large record is read in slices side by side.

#include <functional>
#include <string>
#include <vector>

#include "db/unit_of_work.hpp"
#include "models/books/journal_chain.hpp"

namespace quorva::models {

// Absent numbers read as 0 and absent texts as "": that is how the record fingerprint writes them.
// Amounts are read as doubles whatever the column's stored type.
struct RecordLine {
  std::string account_code;
  std::string description;
  double debit = 0;
  double credit = 0;
  long long contact_id = 0;
  std::string tax_code;
  double tax_amount = 0;
};

// One entry of the record; a visitor gets the same object each time, refilled in place.
struct RecordEntry {
  long long id = 0;
  std::string date;  // ISO YYYY-MM-DD ("" when none is stored)
  std::string reference;
  std::string description;
  std::string entry_type;  // the stored value
  std::string status;      // POSTED or VOID as stored ("" for NULL, which means POSTED)
  std::string created_by;
  std::string previous_hash;
  std::string current_hash;
  long long source_invoice_id = 0;
  long long reversal_of_id = 0;
  std::vector<RecordLine> lines;  // only the first `line_count` are this entry's
  std::size_t line_count = 0;
};

// Visits every entry of the record in ascending id, each with its lines. Throws
// std::runtime_error for a stored date that cannot be read.
void for_each_record_entry(db::UnitOfWork& unit, const std::function<void(const RecordEntry&)>& visit);

// The same for the entries of one slice (as the chain check slices the journal), reading lines
// in storage order. Throws LinesOutOfEntryOrder when a line is out of entry order or belongs to
// an entry of another slice; the caller then reads with for_each_record_entry.
void for_each_record_entry_in_slice(db::UnitOfWork& unit, ChainSlice slice,
                                    const std::function<void(const RecordEntry&)>& visit);

// Entries of the record with these ids (any order given), visited in ascending id.
void for_each_record_entry_of(db::UnitOfWork& unit, const std::vector<long long>& ids,
                              const std::function<void(const RecordEntry&)>& visit);

// How many entries the record holds, and how many of them are POSTED.
struct RecordCounts {
  long long entries = 0;
  long long posted = 0;
};
RecordCounts record_counts(db::UnitOfWork& unit);

}  // namespace quorva::models
