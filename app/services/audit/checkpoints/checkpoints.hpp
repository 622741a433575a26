#pragma once
// Integrity checkpoints and receipts. A checkpoint writes down what the record looked like when it
// was witnessed (how many entries, the chain fingerprint of the last one, the Merkle root over the
// record fingerprints, the ledger digest, the sealed packs, whether the chain verified) and carries
// the fingerprint of the checkpoint before it, so the log of checks is itself a chain. A receipt is
// a checkpoint in portable form (20 lines of text, or JSON); pasted back, it is checked against the
// record standing now: does the record still contain everything the receipt witnessed?
//
// Checkpoints are appended, never changed. Checks never throw for a failed verdict: they answer
// a Verdict whose reason is the sentence the user is shown.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/audit/integrity_checkpoint.hpp"

namespace quorva::checkpoints {

using models::IntegrityCheckpoint;

inline constexpr std::string_view RECEIPT_KIND = "quorva.integrity.receipt";
inline constexpr int RECEIPT_VERSION = 1;
// The members a receipt must carry, in the order a missing-member message names them.
inline constexpr std::array<std::string_view, 6> RECEIPT_FIELDS = {"kind",    "version",   "checked_at",
                                                                   "entries", "head_hash", "merkle_root"};
// Pasted text past this size is refused unread.
inline constexpr std::size_t MAX_RECEIPT_BYTES = 64 * 1024;
inline constexpr std::string_view RECEIPT_TOO_LARGE =
    "That is too long to be a Quorva integrity receipt: paste the receipt on its own (at most 64 KB).";

// ---- Time stamps -------------------------------------------------------------------

// YYYY-MM-DDTHH:MM:SS (whole seconds, no zone) of a UTC time; "" for none. Stored times are
// zone-less UTC, so a checkpoint stamps the same before it is written and after it is read back.
std::string stamp(const std::optional<clock::DateTime>& value);
// A value that is already text is used as it is.
std::string stamp(std::string_view text);

// "05 Mar 2026, 02:15 PM" of checked_at (UTC, as stored); "" when absent.
std::string when(const IntegrityCheckpoint& checkpoint);

// The checkpoint's fingerprint: canonical::sha256 of its 13-member claim (checked_at as stamped,
// entries, posted, head_hash, merkle_root, ledger_digest, packs, last_pack_hash, ok, broken_links,
// found_by, note, previous). The id is not part of the claim.
nlohmann::json claim(const IntegrityCheckpoint& checkpoint);
std::string fingerprint(const IntegrityCheckpoint& checkpoint);

// ---- Measuring and recording -----------------------------------------------------------

struct Measure {
  long long entries = 0;  // non-draft entries
  long long posted = 0;
  std::string head_hash;      // current_hash of the last entry of the record, "" for none
  std::string merkle_root;    // the Merkle root over the record fingerprints
  std::string ledger_digest;  // ledger::ledger_merkle_root
  long long packs = 0;
  std::string last_pack_hash;
  bool ok = true;  // the chain verified
  long long broken_links = 0;
};

// The record measured fresh from the rows.
Measure measure(db::UnitOfWork& unit);

// A note as a receipt line can carry it: line breaks and tabs become one space each, other control
// characters are removed, the ends are trimmed, and the result is cut to 300 characters.
std::string clean_note(std::string_view note);

// Measures, links to the newest checkpoint, fingerprints and stores a new checkpoint, under the
// write lock (taken here too; it re-enters). `found_by` is cleaned like a note and cut to 100
// characters ("system" when empty). checked_at is now, UTC, whole seconds. Commits unless
// `commit` is false. Returns the stored row as read back.
IntegrityCheckpoint record_checkpoint(db::UnitOfWork& unit, std::string_view found_by = "system",
                                      std::string_view note = "", bool commit = true);

std::optional<IntegrityCheckpoint> latest(db::UnitOfWork& unit);
std::vector<IntegrityCheckpoint> all_of_them(db::UnitOfWork& unit);

// Whether any checkpoint was recorded on `today` (default: the local date), comparing the local
// date of each stored UTC time.
bool recorded_today(db::UnitOfWork& unit, std::optional<clock::Date> today = std::nullopt);

// The local calendar date of a UTC time.
clock::Date local_date_of(const clock::DateTime& utc);

// ---- Checking ---------------------------------------------------------------------------

struct Verdict {
  bool ok = true;
  std::string reason;
};

// Whether the record still holds what the checkpoint witnessed: at least its number of entries,
// the same chain fingerprint at its last one, and the same Merkle root over the first N.
Verdict checkpoint_still_holds(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint);

// checkpoint_still_holds for every checkpoint given, reading the record once.
std::vector<Verdict> still_holds_each(db::UnitOfWork& unit, const std::vector<IntegrityCheckpoint>& checkpoints);

struct LogVerification {
  bool ok = true;
  long long count = 0;
  std::vector<std::string> problems;
  std::optional<IntegrityCheckpoint> latest;
  bool witnessed = false;  // at least one checkpoint exists
};

// The log checked: every link and every fingerprint, then the first checkpoint that no longer holds.
// With `each`, also the still-holds verdict of every checkpoint (ascending id), from the same read
// of the record.
LogVerification verify_checkpoints(db::UnitOfWork& unit, std::vector<Verdict>* each = nullptr);

// ---- Receipts -------------------------------------------------------------------------

// The receipt as data, members in the receipt's order: kind, version, product, business,
// checkpoint, checked_at (stamp + "Z"), found_by, entries, posted, head_hash, merkle_root,
// ledger_digest, packs, last_pack_hash, ok, broken_links, note, previous_checkpoint_hash,
// checkpoint_hash.
nlohmann::ordered_json receipt(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint);
nlohmann::ordered_json receipt_json(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint);

// The receipt as its 19 or 20 lines of text joined by "\n" (no line feed after the last).
std::string receipt_text(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint);

// A receipt read back from pasted text: the text receipt (possibly inside other prose), a bare JSON
// receipt, a JSON object holding it under "quorva_receipt", or JSON inside prose. Nothing when the
// text holds no receipt.
std::optional<nlohmann::json> parse_receipt(std::string_view text);

struct ReceiptVerdict {
  bool ok = false;
  std::string reason;
  // When ok: what the receipt covered, and the sentence shown after "That receipt still describes
  // these books. ".
  long long entries = 0;
  std::string head_hash;
  std::string merkle_root;
  std::string checked_at;
  std::string note;
};

// Checks a pasted receipt (text up to MAX_RECEIPT_BYTES; verify_parsed_receipt: one already parsed) against the
// record standing now. The receipt's own checkpoint_hash is carried, not recomputed.
ReceiptVerdict verify_receipt(db::UnitOfWork& unit, std::string_view pasted);
ReceiptVerdict verify_parsed_receipt(db::UnitOfWork& unit, const nlohmann::json& data);

}  // namespace quorva::checkpoints
