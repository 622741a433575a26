#pragma once
// Brings the database up to date on every start. Every step checks before it
// changes, so running the whole upgrade twice changes nothing.

#include "db/connection_pool.hpp"

namespace quorva::migrations {

inline constexpr long long current_schema_version = 3;

// Creates missing tables, seeds the defaults and applies the data upgrades.
// Throws on a failure that must stop start-up.
void run_migrations(db::ConnectionPool& pool);

}  // namespace quorva::migrations
