#pragma once
// Bank lines: the table `bank_transactions`, one row per line read from an imported statement,
// and the SQL shared by the importer and the bank screen.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/schema.hpp"

namespace quorva::models {

struct BankTransaction {
  long long id = 0;
  std::string date;                             // ISO date
  double amount = 0;                            // dollars, already rounded to the cent; positive is money in
  std::string description;                      // at most 500 characters
  std::string reference;                        // at most 100 characters
  std::string bank_account;                     // a label typed at import; the ledger side is always 1-1000
  bool is_reconciled = false;                   // true once coded, matched or marked not business
  bool is_ignored = false;                      // true when marked not business
  std::optional<long long> journal_entry_id;    // the entry made when the line was coded
  std::optional<long long> matched_invoice_id;  // the document this line paid
  std::string suggested_account_code;
  std::string fingerprint;  // 64 hex characters, or empty on lines stored before fingerprints
  std::optional<long long> import_batch_id;
  std::string created_at;  // UTC

  bool is_money_in() const { return amount >= 0; }
  // Coded means the line is in the ledger, through its own entry or a document's payment.
  bool is_coded() const { return journal_entry_id.has_value() || matched_invoice_id.has_value(); }
  bool is_to_code() const { return !is_coded() && !is_ignored; }
};

db::TableDefinition bank_transactions_table();

// The line with that id, or nothing.
std::optional<BankTransaction> load_bank_transaction(db::UnitOfWork& unit, long long id);

// Every non-empty fingerprint stored, so an import can skip lines already in the books.
std::unordered_set<std::string> stored_bank_fingerprints(db::UnitOfWork& unit);

// Inserts the line (id, reconciliation state and links ignored) with created_at set to now;
// returns its id. Does not commit.
long long insert_bank_transaction(db::UnitOfWork& unit, const BankTransaction& line);

// Inserts every line as insert_bank_transaction does, through one prepared statement (an import
// of a long statement). Does not commit.
void insert_bank_transactions(db::UnitOfWork& unit, const std::vector<BankTransaction>& lines);

// The columns every reader of bank lines selects, in the order `read_bank_transaction` expects.
extern const char* const bank_transaction_columns;

// Reads one row selected with `bank_transaction_columns`.
BankTransaction read_bank_transaction(SQLite::Statement& row);

}  // namespace quorva::models
