#pragma once
// Repeating transactions: the table `transaction_templates` and the SQL that reads and writes
// it. An item is only a saved form; recording it posts an ordinary entry through the ledger.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/schema.hpp"

namespace quorva::models {

struct TransactionTemplate {
  long long id = 0;
  std::string name;                        // also the reference of every entry it records
  std::string description;                 // the entries' description and line descriptions
  std::string template_type = "PURCHASE";  // PURCHASE, BILL, SALE or INVOICE, as stored
  std::string frequency = "MONTHLY";       // WEEKLY ... ANNUAL, as stored
  clock::Date next_date{};                 // the next due date
  double amount = 0;                       // dollars, rounded to the cent
  bool is_gst_inclusive = true;            // whether the amount includes GST
  std::string debit_account;
  std::string credit_account;
  std::optional<long long> contact_id;
  std::optional<clock::Date> last_generated_date;  // date of the last recorded entry
  bool is_active = true;                           // false once stopped
  std::string created_at;                          // UTC
};

db::TableDefinition transaction_templates_table();

// The item with that id, stopped or not, or nothing.
std::optional<TransactionTemplate> load_transaction_template(db::UnitOfWork& unit, long long id);

// Active items, earliest next date first (then id).
std::vector<TransactionTemplate> load_active_transaction_templates(db::UnitOfWork& unit);

// Stopped items, by name (then id).
std::vector<TransactionTemplate> load_stopped_transaction_templates(db::UnitOfWork& unit);

// Inserts the item with created_at set to now; returns its id. Does not commit.
long long insert_transaction_template(db::UnitOfWork& unit, const TransactionTemplate& item);

// Writes next_date, last_generated_date and is_active. Does not commit.
void save_transaction_template_state(db::UnitOfWork& unit, const TransactionTemplate& item);

// Deletes the item (entries it recorded stay in the ledger). Does not commit.
void delete_transaction_template(db::UnitOfWork& unit, long long id);

}  // namespace quorva::models
