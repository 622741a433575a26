#pragma once
// The tables of the system, declared by the model headers and created here.

#include <string>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::db {

struct TableDefinition {
  std::string name;
  std::string create_sql;              // CREATE TABLE IF NOT EXISTS ...
  std::vector<std::string> index_sql;  // CREATE INDEX IF NOT EXISTS ...
};

// Every table the program declares, in creation order (referenced tables first).
const std::vector<TableDefinition>& all_tables();

// Names of the tables that exist in the database now.
std::vector<std::string> existing_tables(UnitOfWork& unit);

// Whether a table of that name exists (tables of later screen groups may not yet).
bool table_exists(UnitOfWork& unit, const char* name);

// Creates every declared table and index that does not exist yet; existing ones are left alone.
void create_missing_tables(UnitOfWork& unit);

}  // namespace quorva::db
