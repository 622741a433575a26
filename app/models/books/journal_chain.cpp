#include "models/books/journal_chain.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/clock.hpp"
#include "db/raw_statement.hpp"
#include "models/books/entry_line_stream.hpp"
#include "models/books/journal.hpp"

namespace quorva::models {

namespace {

constexpr const char* entry_fields =
    "SELECT id, date, reference, description, entry_type, previous_hash, current_hash, status FROM journal_entries "
    "WHERE status IS NOT 'DRAFT'";

using db::RawStatement;

void read_entry_fields(RawStatement& entries, ChainLink& link) {
  link.id = entries.integer(0);
  entries.text(1, link.date);
  normalise_stored_date(link.id, link.date);
  entries.text(2, link.reference);
  entries.text(3, link.description);
  entries.text(4, link.entry_type);
  if (!entry_type_named(link.entry_type)) {
    throw std::runtime_error("journal entry " + std::to_string(link.id) + " has the type '" + link.entry_type + "'");
  }
  entries.text(5, link.previous_hash);
  entries.text(6, link.current_hash);
  entries.text(7, link.status);
}

// Lines as (journal_entry_id, account_code, debit, credit).
void read_chain_line(RawStatement& lines, ChainLine& line) {
  lines.text(1, line.account_code);
  line.debit = lines.real(2);
  line.credit = lines.real(3);
}

using LineStream = EntryLineStream<ChainLine>;

}  // namespace

void for_each_chain_link(db::UnitOfWork& unit, const std::function<void(const ChainLink&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " ORDER BY id");
  RawStatement lines(unit,
                     "SELECT journal_entry_id, account_code, debit, credit FROM journal_lines "
                     "ORDER BY journal_entry_id, id");
  LineStream stream(lines, read_chain_line, /*strict=*/false, 0, 0, true);
  ChainLink link;
  while (entries.step()) {
    read_entry_fields(entries, link);
    stream.take_lines_of(link);
    visit(link);
  }
}

void for_each_chain_link_in_slice(db::UnitOfWork& unit, ChainSlice slice,
                                  const std::function<void(const ChainLink&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " AND id > ? AND id <= ? ORDER BY id");
  entries.bind(1, slice.after_id);
  entries.bind(2, slice.up_to_id);
  RawStatement lines(unit,
                     "SELECT journal_entry_id, account_code, debit, credit FROM journal_lines "
                     "WHERE id >= ? AND id < ? ORDER BY id");
  lines.bind(1, slice.first_line_id);
  lines.bind(2, slice.end_line_id);
  LineStream stream(lines, read_chain_line, /*strict=*/true, slice.after_id, slice.up_to_id, slice.last);
  ChainLink link;
  while (entries.step()) {
    read_entry_fields(entries, link);
    stream.take_lines_of(link);
    visit(link);
  }
}

std::optional<long long> first_line_after(db::UnitOfWork& unit, long long entry_id) {
  SQLite::Statement query(
      unit.connection(),
      "SELECT id FROM journal_lines WHERE journal_entry_id > ? ORDER BY journal_entry_id, id LIMIT 1");
  query.bind(1, static_cast<int64_t>(entry_id));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getInt64();
}

long long last_chained_entry_id(db::UnitOfWork& unit) {
  SQLite::Statement query(unit.connection(),
                          "SELECT COALESCE(MAX(id), 0) FROM journal_entries WHERE status IS NOT 'DRAFT'");
  query.executeStep();
  return query.getColumn(0).getInt64();
}

std::optional<std::string> last_fingerprint_up_to(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(),
                          "SELECT current_hash FROM journal_entries WHERE status IS NOT 'DRAFT' AND id <= ? "
                          "AND current_hash IS NOT NULL AND current_hash <> '' ORDER BY id DESC LIMIT 1");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

}  // namespace quorva::models
