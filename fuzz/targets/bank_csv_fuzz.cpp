// Bank statement bytes in any encoding through the whole reading path the import route takes:
// decode, sniff the separator, read CSV rows, find the columns, read dates and amounts, then
// store the lines into an in-memory database the way an import does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "models/bank_transaction.hpp"
#include "services/bank_import.hpp"
#include "services/bank_import_reading.hpp"

using namespace quorva;

namespace {

db::ConnectionPool& statement_books() {
  static std::unique_ptr<db::ConnectionPool> pool = [] {
    auto made = std::make_unique<db::ConnectionPool>("sqlite:///:memory:");
    db::UnitOfWork unit(*made);
    // The tables bank lines refer to, in their least form: foreign keys are enforced.
    unit.connection().exec("CREATE TABLE journal_entries (id INTEGER PRIMARY KEY)");
    unit.connection().exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY)");
    const db::TableDefinition table = models::bank_transactions_table();
    unit.connection().exec(table.create_sql);
    for (const std::string& index : table.index_sql) unit.connection().exec(index);
    unit.commit();
    return made;
  }();
  return *pool;
}

// Whatever was read must be what the reading promises the rest of the program.
void check_lines(const bank_import::ParseResult& parsed) {
  for (const bank_import::StatementLine& line : parsed.transactions) {
    if (!line.amount.exact_cents()) __builtin_trap();  // rounded to the cent, and in range
    if (line.description.size() > 4 * 500 || line.reference.size() > 4 * 100) __builtin_trap();
  }
}

void store(const bank_import::ParseResult& parsed, bool allow_duplicates) {
  db::UnitOfWork unit(statement_books());
  const bank_import::ImportCounts counts =
      bank_import::import_transactions(unit, parsed.transactions, "Fuzz account", allow_duplicates);
  bank_import::describe_import(counts, parsed);
  unit.execute("DELETE FROM bank_transactions");
  unit.commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bank_import::decode(bytes);
  try {
    const bank_import::ParseResult parsed = bank_import::parse_csv(text);
    parsed.summary();
    check_lines(parsed);
    if (parsed.usable()) store(parsed, size % 2 == 0);
  } catch (const bank_import::ImportError_&) {
    // A refusal with a message for the user is the expected outcome for most inputs.
  }

  // The pieces the route does not call directly: a separator chosen by the first byte, and the
  // cells written back out for a spreadsheet.
  if (!text.empty()) {
    try {
      bank_import::parse_csv(text.substr(1), text.front());
    } catch (const bank_import::ImportError_&) {
    }
    for (const std::string& cell : bank_import::split_csv_line(text.substr(0, text.find('\n')), ',')) {
      bank_import::csv_cell(cell);
    }
  }
  return 0;
}
