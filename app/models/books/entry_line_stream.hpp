#pragma once
// Journal entries read with their lines: two statements ordered by entry, walked side by side.

#include <string>

#include "db/raw_statement.hpp"
#include "models/books/journal_chain.hpp"

namespace quorva::models {

// A stored date in ISO form as the fingerprint writes it: the stored ISO date, or a stored date
// read and written again in ISO form. Throws std::runtime_error naming the entry when the date
// cannot be read: a date is never guessed at.
void normalise_stored_date(long long entry_id, std::string& date);

// Lines as (journal_entry_id, ...) ordered by entry: hands each entry its lines from the head of
// the stream, passing over lines of entries outside the record (drafts). A strict stream takes
// lines for entries after `after_id` and up to `up_to_id` only and throws LinesOutOfEntryOrder for
// any other line, except lines past the slice when it is `open_ended` (newer entries may follow
// the last slice). `read_line` fills a line from the statement's current row.
template <typename Line>
class EntryLineStream {
 public:
  using ReadLine = void (*)(db::RawStatement&, Line&);

  EntryLineStream(db::RawStatement& lines, ReadLine read_line, bool strict, long long after_id, long long up_to_id,
                  bool open_ended)
      : lines_(lines),
        read_line_(read_line),
        strict_(strict),
        after_id_(after_id),
        up_to_id_(up_to_id),
        open_ended_(open_ended) {
    advance();
  }

  // Fills `entry.lines` (reusing its elements) and sets `entry.line_count`.
  template <typename Entry>
  void take_lines_of(Entry& entry) {
    entry.line_count = 0;
    while (ready_ && entry_id_ < entry.id) advance();
    while (ready_ && entry_id_ == entry.id) {
      if (entry.line_count == entry.lines.size()) entry.lines.emplace_back();
      read_line_(lines_, entry.lines[entry.line_count++]);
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

  db::RawStatement& lines_;
  ReadLine read_line_;
  bool strict_;
  long long after_id_;
  long long up_to_id_;
  bool open_ended_;
  bool ready_ = false;
  long long entry_id_ = 0;
};

}  // namespace quorva::models
