#pragma once
// Sealed packs: the table `audit_packs`, one row per sealed period, appended and never updated or
// deleted by the program, and the SQL that reads and writes it; also the few reads of the ledger
// a pack seals that no report gives (the entries of a period, documents owed by their posting
// entry). What a pack claims and how it is checked live in services/audit/packs.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::models {

struct AuditPack {
  long long id = 0;
  std::string label;
  std::string period_start;  // ISO dates as stored
  std::string period_end;
  long long entry_count = 0;
  std::optional<long long> first_entry_id;
  std::optional<long long> last_entry_id;
  std::string ledger_head_hash;
  std::string merkle_root;  // the ledger digest at sealing
  std::string figures_hash;
  std::string previous_pack_hash;
  std::string pack_hash;
  std::string sealed;  // the sealed snapshot, "" for none
  std::string note;
  std::string created_by = "system";
  std::string created_at;  // YYYY-MM-DD HH:MM:SS, UTC, as stored
};

db::TableDefinition audit_packs_table();

// Every pack in ascending id.
std::vector<AuditPack> load_packs(db::UnitOfWork& unit);
// The pack with that id, or nothing.
std::optional<AuditPack> load_pack(db::UnitOfWork& unit, long long id);
// The pack with the highest id, or nothing.
std::optional<AuditPack> load_latest_pack(db::UnitOfWork& unit);
// Inserts every column but id and created_at (now, UTC); returns the id. Does not commit.
long long insert_pack(db::UnitOfWork& unit, const AuditPack& pack);

// One non-draft entry dated within a period: number, date and stored chain fingerprint.
struct PeriodEntry {
  long long id = 0;
  std::string date;
  std::string current_hash;  // "" for NULL
};
// The non-draft entries dated within [start, end], ascending id.
std::vector<PeriodEntry> period_entries(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// What documents of `kind` still owed at the end of `as_at`, in cents: every document whose posting
// entry (journal_entry_id) is in the record and dated by then, its total less what its payments and
// reversals dated by then moved on the control account; only positive balances count. Whether a
// document is in the ledger is judged by its posting entry, never its status, so refreshing an
// unposted draft changes nothing; a document marked PAID is read only when a payment dated after
// `as_at` exists (otherwise it owed nothing then), as the aged report reads them.
long long outstanding_cents(db::UnitOfWork& unit, DocumentKind kind, clock::Date as_at);

}  // namespace quorva::models
