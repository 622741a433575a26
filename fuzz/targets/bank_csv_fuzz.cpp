// Bank statement bytes in any encoding through the whole reading path the import route takes:
// decode, sniff the separator, read CSV rows, find the columns, read dates and amounts, then
// store the lines into an in-memory database the way an import does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "models/bank/bank_transaction.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/bank/statements/statements.hpp"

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
void check_lines(const bank::statements::ParseResult& parsed) {
  for (const bank::statements::StatementLine& line : parsed.transactions) {
    if (!line.amount.exact_cents()) __builtin_trap();  // rounded to the cent, and in range
    if (line.description.size() > 4 * 500 || line.reference.size() > 4 * 100) __builtin_trap();
  }
}

void store(const bank::statements::ParseResult& parsed, bool allow_duplicates) {
  db::UnitOfWork unit(statement_books());
  const bank::statements::ImportCounts counts =
      bank::statements::import_transactions(unit, parsed.transactions, "Fuzz account", allow_duplicates);
  bank::statements::describe_import(counts, parsed);
  unit.execute("DELETE FROM bank_transactions");
  unit.commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = bank::statements::decode(bytes);
  try {
    const bank::statements::ParseResult parsed = bank::statements::parse_csv(text);
    parsed.summary();
    check_lines(parsed);
    if (parsed.usable()) store(parsed, size % 2 == 0);
  } catch (const bank::statements::ImportError_&) {
    // A refusal with a message for the user is the expected outcome for most inputs.
  }

  // The pieces the route does not call directly: a separator chosen by the first byte, and the
  // cells written back out for a spreadsheet.
  if (!text.empty()) {
    try {
      bank::statements::parse_csv(text.substr(1), text.front());
    } catch (const bank::statements::ImportError_&) {}
    for (const std::string& cell : bank::statements::split_csv_line(text.substr(0, text.find('\n')), ',')) {
      bank::statements::csv_cell(cell);
    }
  }
  return 0;
}
