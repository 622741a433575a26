#pragma once
// Brings the database up to date on every start. Every step checks before it
// changes, so running the whole upgrade twice changes nothing.

#include <string>
#include <vector>

#include "db/connection_pool.hpp"

namespace quorva::migrations {

inline constexpr long long current_schema_version = 3;

// A column that tables gained since older versions, with the definition used to add it.
struct AddedColumn {
  std::string table;
  std::string column;
  std::string definition;
};

// The columns added when missing, in the order they are added. A row whose table does not
// exist is skipped: that table is created whole from its definition.
const std::vector<AddedColumn>& added_columns();

// Adds missing columns, creates missing tables and indexes, seeds the defaults and applies the
// data upgrades of older books (renamed standard accounts, supplier documents marked as bills,
// bank-line fingerprints, the one-time re-sealing of the chain, settlement accounts' GST codes),
// then stores the current version. Throws on a failure that must stop start-up; steps that
// committed stay committed and the next start repeats the rest.
void run_migrations(db::ConnectionPool& pool);

}  // namespace quorva::migrations
