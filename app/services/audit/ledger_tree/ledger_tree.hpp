#pragma once
// The record fingerprint of a journal entry and the Merkle tree over the record: every entry
// whose status is not DRAFT (POSTED and VOID alike), in ascending entry number. Only this module
// and services/audit/checkpoints read entries for the tree; services/audit/merkle knows nothing
// of the database. Nothing is stored or cached: every answer is recomputed from the rows.
//
// The entry record (entry_payload) holds id, date, reference, description, type, created_by,
// previous_hash, source_invoice_id, reversal_of_id and lines (account_code, description, debit,
// credit, contact_id, tax_code, tax_amount); absent texts are "", absent numbers 0, amounts
// doubles. Status, void reason, time-stamps, line ids and GST period links are left out, so
// voiding an entry does not move its leaf.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/unit_of_work.hpp"
#include "models/audit/record_entries.hpp"
#include "models/books/journal.hpp"
#include "services/audit/merkle/merkle.hpp"

namespace quorva::ledger_tree {

using Hex = merkle::HexHashing::Hex;

// The fixed sentence a proof carries to say how it was made.
inline constexpr std::string_view METHOD =
    "SHA-256. A leaf is the fingerprint of everything the entry holds, written as JSON with sorted keys; leaves "
    "are tagged 0x00 and branches 0x01, and an odd node is carried up unchanged.";

inline constexpr std::string_view NOT_FOUND_REASON =
    "No entry with that number is part of the record. If it was deleted, it is not here to be proved either.";

// The entry record as data; the entry's lines must be loaded (ascending line id).
nlohmann::json entry_payload(const models::JournalEntry& entry);
nlohmann::json entry_payload(const models::RecordEntry& entry);

// canonical::canonical(entry_payload(entry)), written directly (no intermediate JSON).
void append_record_text(std::string& out, const models::RecordEntry& entry);

// The record fingerprint: SHA-256 (lower-case hex) of the canonical entry record.
std::string payload_hash(const models::JournalEntry& entry);
std::string payload_hash(const models::RecordEntry& entry);

// The record fingerprints of every entry of the record, in ledger order.
std::vector<std::string> ledger_hashes(db::UnitOfWork& unit);

// The leaf hashes (merkle::leaf_hash of each record fingerprint) in ledger order. Large records
// are read and hashed in slices side by side on connections of their own (only when the unit
// holds no writes of its own); the answer is the same as one pass gives.
std::vector<Hex> leaf_hashes(db::UnitOfWork& unit);

// The same, slicing from `parallel_from_entries` entries on (the plain call uses 20,000), so
// tests can drive the sliced read on small books.
std::vector<Hex> leaf_hashes(db::UnitOfWork& unit, long long parallel_from_entries);

// The Merkle root over leaf hashes (the first `count` of them when given); the empty-tree root
// for none.
std::string root_of(const std::vector<Hex>& leaves);
std::string root_of(const std::vector<Hex>& leaves, std::size_t count);

// merkle::root(ledger_hashes(unit)), read in slices as leaf_hashes reads.
std::string ledger_root(db::UnitOfWork& unit);

// One leaf of the tree as the screens show it.
struct TreeLeaf {
  long long index = 0;  // zero-based
  long long id = 0;
  std::string date;        // ISO
  std::string hash;        // the record fingerprint
  std::string chain_hash;  // the stored current_hash, or ""
  std::string leaf;        // the leaf hash
};

struct LedgerTree {
  std::vector<TreeLeaf> leaves;
  std::vector<std::vector<std::string>> levels;
  std::string root;
  long long count = 0;
};

// The whole tree over the record.
LedgerTree ledger_tree(db::UnitOfWork& unit);

// {leaves: [{index, id, date, hash, chain_hash, leaf}], levels, root, count}.
nlohmann::json ledger_tree_record(const LedgerTree& tree);

// The single-entry proof of one entry of the record.
struct EntryProof {
  bool found = false;
  long long entry_id = 0;
  std::string date;
  std::string description;
  std::string entry_hash;  // the record fingerprint
  std::string chain_hash;
  long long index = 0;
  long long count = 0;
  std::string root;
  std::vector<merkle::Step> proof;
  std::string reason;  // NOT_FOUND_REASON when not found, else ""
};

// The proof of the entry numbered `entry_id`, or a not-found answer (with count and root) for a
// number that is not part of the record (never posted, a draft, or deleted).
EntryProof entry_proof(db::UnitOfWork& unit, long long entry_id);

// found, entry_id, date, description, entry_hash, chain_hash, index, count, root, proof, method,
// reason when found; found, entry_id, count, root, reason when not.
nlohmann::json entry_proof_record(const EntryProof& proof);

}  // namespace quorva::ledger_tree
