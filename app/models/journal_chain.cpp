/*
 * Walks two sorted queries side by side, one over entries and one over lines, and hands each entry
 * with its lines to the visitor. Both are ordered by entry id, so one forward pass over each is
 * enough and no query runs per entry. Dates are brought to ISO form and entry types checked before
 * the visitor sees them.
 */
#include "models/journal_chain.hpp"

#include <SQLiteCpp/Statement.h>

#include <stdexcept>

#include "core/clock.hpp"
#include "models/journal.hpp"

namespace quorva::models {

namespace {

// Copies a text column into `target`, reusing its storage; NULL reads as empty.
void assign_text(std::string& target, SQLite::Statement& row, int index) {
  // The text is fetched before its byte count, so the count belongs to the UTF-8 form that getText
  // returns.
  const SQLite::Column column = row.getColumn(index);
  if (column.isNull()) {
    target.clear();
    return;
  }
  const char* text = column.getText();
  target.assign(text, static_cast<std::size_t>(column.getBytes()));
}

// Checks only the shape of the first ten characters: "2024-13-45" passes, which is why the caller
// parses the date as well.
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
  // Cutting to ten characters drops a time part: "2024-03-31 00:00:00" becomes "2024-03-31".
  if (looks_iso(link.date) && clock::parse_iso_date(std::string_view(link.date).substr(0, 10))) {
    link.date.resize(10);
    return;
  }
  auto parsed = clock::parse_iso_date(std::string_view(link.date).substr(0, std::min<std::size_t>(10, link.date.size())));
  if (!parsed) throw std::runtime_error("journal entry " + std::to_string(link.id) + " has the date '" + link.date + "'");
  link.date = clock::format_iso(*parsed);
}

}  // namespace

void for_each_chain_link(db::UnitOfWork& unit, const std::function<void(const ChainLink&)>& visit) {
  // IS NOT also keeps rows whose status is NULL; with <> the comparison would yield NULL and drop
  // them.
  SQLite::Statement entries(unit.connection(),
                            "SELECT id, date, reference, description, entry_type, previous_hash, current_hash "
                            "FROM journal_entries WHERE status IS NOT 'DRAFT' ORDER BY id");
  // Lines of drafts come through too and are passed over below; no join keeps this one scan.
  SQLite::Statement lines(unit.connection(),
                          "SELECT journal_entry_id, account_code, debit, credit FROM journal_lines "
                          "ORDER BY journal_entry_id, id");
  // The line query stays one row ahead: line_ready says that its current row has not been used
  // yet.
  bool line_ready = lines.executeStep();
  ChainLink link;
  while (entries.executeStep()) {
    link.id = entries.getColumn(0).getInt64();
    assign_text(link.date, entries, 1);
    normalise_date(link);
    assign_text(link.reference, entries, 2);
    assign_text(link.description, entries, 3);
    assign_text(link.entry_type, entries, 4);
    // A bad entry stops the walk by exception, after the visitor has already received the entries
    // before it.
    if (!entry_type_named(link.entry_type)) {
      throw std::runtime_error("journal entry " + std::to_string(link.id) + " has the type '" + link.entry_type + "'");
    }
    assign_text(link.previous_hash, entries, 5);
    assign_text(link.current_hash, entries, 6);

    // Only the count is reset; the vector keeps its elements so their strings reuse their memory.
    // After an entry of five lines, one of two lines leaves three stale elements at the end.
    link.line_count = 0;
    while (line_ready && lines.getColumn(0).getInt64() < link.id) line_ready = lines.executeStep();
    // With entries 1 and 3 and a draft 2, lines of 2 are skipped by the loop above once link.id is
    // 3. An entry without lines passes both loops and keeps a count of 0.
    while (line_ready && lines.getColumn(0).getInt64() == link.id) {
      if (link.line_count == link.lines.size()) link.lines.emplace_back();
      ChainLine& line = link.lines[link.line_count++];
      assign_text(line.account_code, lines, 1);
      line.debit = lines.getColumn(2).getDouble();
      line.credit = lines.getColumn(3).getDouble();
      line_ready = lines.executeStep();
    }
    visit(link);
  }
}

}  // namespace quorva::models
