#pragma once
// The chain as data for the chain picture: a ribbon of one mark per day with the health of the
// links between them, and a register of the entries, each with its chain and record
// fingerprints. Recomputed from the rows (and the whole chain verified) on every call.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::chain_view {

// What to show. Empty texts filter nothing; an unreadable start counts as 2000-01-01 and an
// unreadable end as today. The limit (default 400) is clamped to 1..2000.
struct ChainQuery {
  std::string start;
  std::string end;
  std::string kind;  // an entry type's stored value
  std::string user;  // created_by
  long long limit = 400;
};

inline constexpr long long default_limit = 400;
inline constexpr long long max_limit = 2000;

// A sealed pack as the picture marks it.
struct PackMark {
  long long id = 0;
  std::string label;
  clock::Date start{};
  clock::Date end{};
  long long entries = 0;
  std::optional<long long> first_entry_id;  // nothing: no bound
  std::optional<long long> last_entry_id;
  std::string hash;
  std::string previous;
  std::string ledger_digest;
  std::string tree_root;  // from the pack's sealed snapshot, "" when none
  std::string sealed_at;  // ISO date-time
  std::string sealed_by;
};

// The sealed packs in ascending id (none in books without the packs table).
std::vector<PackMark> sealed_packs(db::UnitOfWork& unit);

// The chain data: blocks, packs, days, types, users, genesis, merkle_root, tree_root,
// ledger_digest, integrity_ok, broken_links, details (the first 20 problems), first_break,
// total, total_entries.
nlohmann::json chain_data(db::UnitOfWork& unit, const ChainQuery& query);

// The same with the packs given (the packs are marked on the blocks, a later pack overriding an
// earlier one).
nlohmann::json chain_data(db::UnitOfWork& unit, const ChainQuery& query, const std::vector<PackMark>& packs);

}  // namespace quorva::chain_view
