#include "models/audit/record_entries.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <stdexcept>

#include "core/clock.hpp"
#include "db/raw_statement.hpp"

namespace quorva::models {

namespace {

using db::RawStatement;

constexpr const char* entry_fields =
    "SELECT id, date, reference, description, entry_type, status, created_by, previous_hash, current_hash, "
    "source_invoice_id, reversal_of_id FROM journal_entries WHERE status IS NOT 'DRAFT'";

constexpr const char* line_fields =
    "SELECT journal_entry_id, account_code, description, debit, credit, contact_id, tax_code, tax_amount "
    "FROM journal_lines";

bool looks_iso(const std::string& text) {
  if (text.size() < 10) return false;
  for (int i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The stored date in ISO form, as the chain reader writes it: a readable date is never guessed at.
void normalise_date(RecordEntry& entry) {
  if (entry.date.empty()) return;
  if (looks_iso(entry.date) && clock::parse_iso_date(std::string_view(entry.date).substr(0, 10))) {
    entry.date.resize(10);
    return;
  }
  auto parsed =
      clock::parse_iso_date(std::string_view(entry.date).substr(0, std::min<std::size_t>(10, entry.date.size())));
  if (!parsed)
    throw std::runtime_error("journal entry " + std::to_string(entry.id) + " has the date '" + entry.date + "'");
  entry.date = clock::format_iso(*parsed);
}

void read_entry(RawStatement& row, RecordEntry& entry) {
  entry.id = row.integer(0);
  row.text(1, entry.date);
  normalise_date(entry);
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

// Lines as (journal_entry_id, ...): hands each entry its lines from the head of the stream,
// passing over lines of entries outside the record. A strict stream refuses lines out of order.
class LineStream {
 public:
  LineStream(RawStatement& lines, bool strict, long long after_id, long long up_to_id, bool open_ended)
      : lines_(lines), strict_(strict), after_id_(after_id), up_to_id_(up_to_id), open_ended_(open_ended) {
    advance();
  }

  void take_lines_of(RecordEntry& entry) {
    entry.line_count = 0;
    while (ready_ && entry_id_ < entry.id) advance();
    while (ready_ && entry_id_ == entry.id) {
      if (entry.line_count == entry.lines.size()) entry.lines.emplace_back();
      read_line(lines_, entry.lines[entry.line_count++]);
      advance();
    }
  }

 private:
  void advance() {
    ready_ = lines_.step();
    if (!ready_) return;
    const long long next = lines_.integer(0);
    if (strict_) {
      if (next < entry_id_ || next <= after_id_) throw LinesOutOfEntryOrder();
      if (next > up_to_id_) {
        if (!open_ended_) throw LinesOutOfEntryOrder();
        ready_ = false;
        return;
      }
    }
    entry_id_ = next;
  }

  RawStatement& lines_;
  bool strict_;
  long long after_id_;
  long long up_to_id_;
  bool open_ended_;
  bool ready_ = false;
  long long entry_id_ = 0;
};

}  // namespace

void for_each_record_entry(db::UnitOfWork& unit, const std::function<void(const RecordEntry&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " ORDER BY id");
  RawStatement lines(unit, std::string(line_fields) + " ORDER BY journal_entry_id, id");
  LineStream stream(lines, /*strict=*/false, 0, 0, true);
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
  LineStream stream(lines, /*strict=*/true, slice.after_id, slice.up_to_id, slice.last);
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
