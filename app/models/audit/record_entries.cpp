#include "models/audit/record_entries.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"
#include "db/raw_statement.hpp"
#include "models/books/entry_line_stream.hpp"

namespace quorva::models {

namespace {

using db::RawStatement;

constexpr const char* entry_fields =
    "SELECT id, date, reference, description, entry_type, status, created_by, previous_hash, current_hash, "
    "source_invoice_id, reversal_of_id FROM journal_entries WHERE status IS NOT 'DRAFT'";

constexpr const char* line_fields =
    "SELECT journal_entry_id, account_code, description, debit, credit, contact_id, tax_code, tax_amount "
    "FROM journal_lines";

void read_entry(RawStatement& row, RecordEntry& entry) {
  entry.id = row.integer(0);
  row.text(1, entry.date);
  // The stored date in ISO form, as the chain reader writes it.
  if (!entry.date.empty()) normalise_stored_date(entry.id, entry.date);
  row.text(2, entry.reference);
  row.text(3, entry.description);
  row.text(4, entry.entry_type);
  row.text(5, entry.status);
  row.text(6, entry.created_by);
  row.text(7, entry.previous_hash);
  row.text(8, entry.current_hash);
  entry.source_invoice_id = row.integer(9);
  entry.reversal_of_id = row.integer(10);
}

void read_line(RawStatement& row, RecordLine& line) {
  row.text(1, line.account_code);
  row.text(2, line.description);
  line.debit = row.real(3);
  line.credit = row.real(4);
  line.contact_id = row.integer(5);
  row.text(6, line.tax_code);
  line.tax_amount = row.real(7);
}

using LineStream = EntryLineStream<RecordLine>;

}  // namespace

void for_each_record_entry(db::UnitOfWork& unit, const std::function<void(const RecordEntry&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " ORDER BY id");
  RawStatement lines(unit, std::string(line_fields) + " ORDER BY journal_entry_id, id");
  LineStream stream(lines, read_line, /*strict=*/false, 0, 0, true);
  RecordEntry entry;
  while (entries.step()) {
    read_entry(entries, entry);
    stream.take_lines_of(entry);
    visit(entry);
  }
}

void for_each_record_entry_in_slice(db::UnitOfWork& unit, ChainSlice slice,
                                    const std::function<void(const RecordEntry&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " AND id > ? AND id <= ? ORDER BY id");
  entries.bind(1, slice.after_id);
  entries.bind(2, slice.up_to_id);
  RawStatement lines(unit, std::string(line_fields) + " WHERE id >= ? AND id < ? ORDER BY id");
  lines.bind(1, slice.first_line_id);
  lines.bind(2, slice.end_line_id);
  LineStream stream(lines, read_line, /*strict=*/true, slice.after_id, slice.up_to_id, slice.last);
  RecordEntry entry;
  while (entries.step()) {
    read_entry(entries, entry);
    stream.take_lines_of(entry);
    visit(entry);
  }
}

void for_each_record_entry_of(db::UnitOfWork& unit, const std::vector<long long>& ids,
                              const std::function<void(const RecordEntry&)>& visit) {
  std::vector<long long> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  RawStatement entries(unit, std::string(entry_fields) + " AND id = ?");
  RawStatement lines(unit, std::string(line_fields) + " WHERE journal_entry_id = ? ORDER BY id");
  RecordEntry entry;
  for (long long id : sorted) {
    entries.reset();
    entries.bind(1, id);
    if (!entries.step()) continue;
    read_entry(entries, entry);
    lines.reset();
    lines.bind(1, id);
    entry.line_count = 0;
    while (lines.step()) {
      if (entry.line_count == entry.lines.size()) entry.lines.emplace_back();
      read_line(lines, entry.lines[entry.line_count++]);
    }
    visit(entry);
  }
}

RecordCounts record_counts(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          "SELECT COUNT(*), COALESCE(SUM(status = 'POSTED'), 0) FROM journal_entries "
                          "WHERE status IS NOT 'DRAFT'");
  query.executeStep();
  return {query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
}

}  // namespace quorva::models
