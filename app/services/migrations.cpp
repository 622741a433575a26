#include "services/migrations.hpp"

#include <algorithm>

#include "db/schema.hpp"
#include "db/settings_store.hpp"

namespace quorva::migrations {

void run_migrations(db::ConnectionPool& pool) {
  db::UnitOfWork unit(pool);
  std::vector<std::string> before = db::existing_tables(unit);
  std::erase(before, std::string("alembic_version"));
  const bool fresh = before.empty();

  db::create_missing_tables(unit);
  unit.commit();

  settings::seed_defaults(unit);
  long long version = settings::get_int(unit, settings::SettingKey::schema_version, 0);
  (void)fresh;  // the data upgrades of older books arrive with the tables they repair

  if (version < current_schema_version) {
    settings::set(unit, settings::SettingKey::schema_version, std::to_string(current_schema_version));
  }
}

}  // namespace quorva::migrations
