#pragma once
// The log of integrity checkpoints: the table `integrity_checkpoints`, one row per witness of the
// record, appended and never updated or deleted by the program, and the SQL that reads and
// writes it. What a checkpoint claims and how it is checked live in services/audit/checkpoints.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

struct IntegrityCheckpoint {
  long long id = 0;
  // When it was recorded, UTC, whole seconds. Read back from the stored text; nothing when that
  // text cannot be read (such a row no longer matches its own fingerprint).
  std::optional<clock::DateTime> checked_at;
  long long entries = 0;
  long long posted = 0;
  std::string head_hash;
  std::string merkle_root;
  std::string ledger_digest;
  long long packs = 0;
  std::string last_pack_hash;
  bool ok = true;
  long long broken_links = 0;
  std::string found_by = "system";
  std::string note;
  std::string previous_checkpoint_hash;
  std::string checkpoint_hash;
};

db::TableDefinition integrity_checkpoints_table();

// Every checkpoint in ascending id.
std::vector<IntegrityCheckpoint> load_checkpoints(db::UnitOfWork& unit);

// The checkpoint with that id, or nothing.
std::optional<IntegrityCheckpoint> load_checkpoint(db::UnitOfWork& unit, long long id);

// The checkpoint with the highest id, or nothing.
std::optional<IntegrityCheckpoint> load_latest_checkpoint(db::UnitOfWork& unit);

// Inserts the checkpoint (every column but id; checked_at written as YYYY-MM-DD HH:MM:SS);
// returns its id. Does not commit.
long long insert_checkpoint(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint);

// The stored UTC times (as text) of every checkpoint, for the "recorded today" question.
std::vector<std::string> checkpoint_times(db::UnitOfWork& unit);

// The sealed packs a checkpoint counts: how many, and the pack_hash of the newest ("" when none).
// Books without the packs table have none.
struct PackSummary {
  long long packs = 0;
  std::string last_pack_hash;
};
PackSummary sealed_pack_summary(db::UnitOfWork& unit);

// One entry of the record by position: the `n`th (1-based) non-draft entry in ascending id, with
// its id and stored chain fingerprint ("" for NULL); nothing when the record is shorter.
struct RecordPosition {
  long long id = 0;
  std::string current_hash;
};
std::optional<RecordPosition> nth_record_entry(db::UnitOfWork& unit, long long n);

}  // namespace quorva::models
