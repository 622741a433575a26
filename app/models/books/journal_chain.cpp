#include "models/books/journal_chain.hpp"

#include <SQLiteCpp/Statement.h>

#include "core/clock.hpp"
#include "db/raw_statement.hpp"
#include "models/books/journal.hpp"

namespace quorva::models {

namespace {

constexpr const char* entry_fields =
    "SELECT id, date, reference, description, entry_type, previous_hash, current_hash, status FROM journal_entries "
    "WHERE status IS NOT 'DRAFT'";

using db::RawStatement;

bool looks_iso(const std::string& text) {
  if (text.size() < 10) return false;
  for (int i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// The date as the fingerprint writes it: the stored ISO date, or a stored date read and
// written again in ISO form.
void normalise_date(ChainLink& link) {
  if (looks_iso(link.date) && clock::parse_iso_date(std::string_view(link.date).substr(0, 10))) {
    link.date.resize(10);
    return;
  }
  auto parsed =
      clock::parse_iso_date(std::string_view(link.date).substr(0, std::min<std::size_t>(10, link.date.size())));
  if (!parsed)
    throw std::runtime_error("journal entry " + std::to_string(link.id) + " has the date '" + link.date + "'");
  link.date = clock::format_iso(*parsed);
}

void read_entry_fields(RawStatement& entries, ChainLink& link) {
  link.id = entries.integer(0);
  entries.text(1, link.date);
  normalise_date(link);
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

// Lines come as (journal_entry_id, account_code, debit, credit); takes each entry's lines from
// the head of the stream, passing over lines of entries outside the record (drafts).
class LineStream {
 public:
  // Lines for entries after `after_id` and up to `up_to_id`; `strict` streams refuse any other line.
  LineStream(RawStatement& lines, bool strict, long long after_id, long long up_to_id, bool open_ended)
      : lines_(lines), strict_(strict), after_id_(after_id), up_to_id_(up_to_id), open_ended_(open_ended) {
    advance();
  }

  void take_lines_of(ChainLink& link) {
    link.line_count = 0;
    while (ready_ && entry_id_ < link.id) advance();
    while (ready_ && entry_id_ == link.id) {
      if (link.line_count == link.lines.size()) link.lines.emplace_back();
      ChainLine& line = link.lines[link.line_count++];
      lines_.text(1, line.account_code);
      line.debit = lines_.real(2);
      line.credit = lines_.real(3);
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
        // Past the slice: newer entries may follow the last slice; anything else is out of place.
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

void for_each_chain_link(db::UnitOfWork& unit, const std::function<void(const ChainLink&)>& visit) {
  RawStatement entries(unit, std::string(entry_fields) + " ORDER BY id");
  RawStatement lines(unit,
                     "SELECT journal_entry_id, account_code, debit, credit FROM journal_lines "
                     "ORDER BY journal_entry_id, id");
  LineStream stream(lines, /*strict=*/false, 0, 0, true);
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
  LineStream stream(lines, /*strict=*/true, slice.after_id, slice.up_to_id, slice.last);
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
