#pragma once
// Sealed packs: a period of the books (its entries, the figures derived from them, the ledger
// digest on the day of sealing and the fingerprint of the pack before it) sealed into one
// fingerprint. Verifying recomputes the figures and entries from the ledger as it stands now, so
// anything posted into, changed in or removed from a sealed period is detected, not prevented.
//
// Packs are appended, never changed. Verification never throws for a failed verdict: it answers a
// PackVerdict whose reason is the sentence the user is shown.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"
#include "models/audit/audit_pack.hpp"

namespace quorva::packs {

using models::AuditPack;

// The 13-member figures of the period: period {start, end}, entries_in_period, income, expenses,
// net_profit (profit and loss of the period), total_debits, total_credits (trial balance at the
// end), assets, liabilities, equity (balance sheet at the end, total equity), bank (1-1000 at the
// end, debit-positive), receivable, payable (documents still owed at the end, judged by their
// posting entry). Every amount is cents text: "1500.00", "-12.30", never "-0.00".
nlohmann::json pack_figures(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// The non-draft entries dated within the period, ascending id: {id, date, hash}.
nlohmann::json pack_entries(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// An amount as a figure writes it: rounded to the cent, plain digits, "0.00" for any zero.
std::string figure_text(const Decimal& amount);

// The pack fingerprint: canonical::sha256 of {label, figures, entries, merkle, previous}.
std::string pack_fingerprint(std::string_view label, const nlohmann::json& figures, const nlohmann::json& entries,
                             std::string_view merkle, std::string_view previous);

// Seals [start, end] (swapped when the end is before the start) under the write lock (taken here;
// it re-enters), commits, then records a checkpoint noted "Sealed pack #{id} {label}". An empty
// label stores "Period to {end}"; `username` empty stores "system". With `commit` false nothing is
// committed (the pack and its checkpoint stay pending in the unit). Returns the stored pack.
AuditPack create_pack(db::UnitOfWork& unit, clock::Date start, clock::Date end, std::string_view label = "",
                      std::string_view username = "system", std::string_view note = "", bool commit = true);

struct PackVerdict {
  bool ok = true;
  std::string reason;      // "" when ok
  std::string recomputed;  // the pack fingerprint computed now
};

// The pack recomputed from the ledger now, with its stored label, ledger digest and previous
// link; the reasons name what moved. Never throws for a failing pack.
PackVerdict verify_pack(db::UnitOfWork& unit, const AuditPack& pack);

// Every pack, ascending id.
std::vector<AuditPack> all_packs(db::UnitOfWork& unit);

// The Merkle root kept in a pack's sealed snapshot ("" when none or unreadable).
std::string snapshot_tree_root(const AuditPack& pack);

}  // namespace quorva::packs
