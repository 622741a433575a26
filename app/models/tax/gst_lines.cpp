#include "models/tax/gst_lines.hpp"

#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include "db/raw_statement.hpp"

namespace quorva::models {

namespace {

// Stored amounts are dollars already rounded to the cent, so ROUND(amount * 100) is exactly the cents.
#define QUORVA_CENTS(column) "CAST(ROUND(COALESCE(" column ", 0) * 100) AS INTEGER)"

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::optional<clock::Date> date_of(const SQLite::Column& column) {
  const std::string text = text_of(column);
  return clock::parse_iso_date(std::string_view(text).substr(0, 10));
}

using db::RawStatement;

// The ids as a JSON array, bound as one value and opened with json_each.
std::string id_list(const std::vector<long long>& ids) { return nlohmann::json(ids).dump(); }

// An entry of the period as the line scan needs it (kept small: a year is hundreds of thousands).
struct EntryHead {
  long long id = 0;
  long long source_invoice_id = 0;  // 0: none (ids start at 1)
  long long reversal_of_id = 0;     // 0: none
  EntryType type = EntryType::MANUAL;
};

std::optional<long long> unless_zero(long long id) { return id == 0 ? std::nullopt : std::optional<long long>(id); }

// Stored dates from `from` up to `to`, which is included or not: the ISO text of the dates, so
// that parts of a period can be cut at a date the books hold.
struct StoredDates {
  std::string from;
  std::string to;
  bool to_included = true;
};

StoredDates whole_period(clock::Date start, clock::Date end) {
  return {clock::format_iso(start), clock::format_iso(end), true};
}

// " AND entry_type IN (...)" for the types given, or nothing when every type is wanted. The
// names are the program's own constants.
std::string type_condition(const std::vector<EntryType>& only_types) {
  if (only_types.empty()) return "";
  std::string condition = " AND entry_type IN (";
  for (std::size_t i = 0; i < only_types.size(); ++i) {
    condition += (i == 0 ? "'" : ", '") + std::string(entry_type_name(only_types[i])) + "'";
  }
  return condition + ")";
}

constexpr const char* head_fields = "SELECT id, entry_type, source_invoice_id, reversal_of_id FROM journal_entries ";

// Reads the heads a query gives (id, type, source document, reversed entry), in ascending id.
std::vector<EntryHead> read_heads(RawStatement& query) {
  std::vector<EntryHead> entries;
  entries.reserve(4096);
  while (query.step()) {
    EntryHead entry;
    entry.id = query.integer(0);
    const std::string_view type = query.text_view(1);
    std::optional<EntryType> parsed = entry_type_named(type);
    // An unreadable type is damage worth a loud failure, not a guess.
    if (!parsed) {
      throw std::runtime_error("journal entry " + std::to_string(entry.id) + " has the type '" + std::string(type) +
                               "'");
    }
    entry.type = *parsed;
    entry.source_invoice_id = query.integer(2);  // NULL reads as 0
    entry.reversal_of_id = query.integer(3);
    entries.push_back(entry);
  }
  // The date index gives them in date order, which is id order unless entries were back-dated.
  auto by_id = [](const EntryHead& a, const EntryHead& b) { return a.id < b.id; };
  if (!std::is_sorted(entries.begin(), entries.end(), by_id)) std::sort(entries.begin(), entries.end(), by_id);
  return entries;
}

// The entries in the record dated within the range, of the given types (all when none), in ascending id.
std::vector<EntryHead> period_entries(db::UnitOfWork& unit, const StoredDates& dates,
                                      const std::vector<EntryType>& only_types) {
  RawStatement query(unit, (head_fields + std::string("WHERE status IS NOT 'DRAFT' AND date >= ?1 AND date ") +
                            (dates.to_included ? "<=" : "<") + " ?2" + type_condition(only_types)));
  query.bind(1, dates.from);
  query.bind(2, dates.to);
  return read_heads(query);
}

// The dated rows a period is cut into parts by: rows of `table` (dated by `date`, indexed by it)
// meeting `condition`. The program's own names and constants only.
struct DatedRows {
  std::string table;
  std::string condition;
};

DatedRows entries_in_record(const std::vector<EntryType>& only_types) {
  return {"journal_entries", "status IS NOT 'DRAFT'" + type_condition(only_types)};
}

// How many of the rows the range holds.
long long count_rows(db::UnitOfWork& unit, const StoredDates& dates, const DatedRows& rows) {
  RawStatement query(
      unit, ("SELECT COUNT(*) FROM " + rows.table + " WHERE " + rows.condition + " AND date >= ?1 AND date <= ?2"));
  query.bind(1, dates.from);
  query.bind(2, dates.to);
  return query.step() ? query.integer(0) : 0;
}

// The stored date of the row `n` places into the range in date order (counting from 0).
std::string nth_row_date(db::UnitOfWork& unit, const StoredDates& dates, const DatedRows& rows, long long n) {
  RawStatement query(unit, ("SELECT date FROM " + rows.table + " WHERE " + rows.condition +
                            " AND date >= ?1 AND date <= ?2 ORDER BY date LIMIT 1 OFFSET ?3"));
  query.bind(1, dates.from);
  query.bind(2, dates.to);
  query.bind(3, n);
  return query.step() ? std::string(query.text_view(0)) : dates.to;
}

// Entries further apart than this start a new run of ids to scan, so one entry back-dated into the
// period years later does not make the scan read every line in between.
constexpr long long run_gap = 2000;
// Runs in which fewer than one id in this many is an entry of the period are read entry by entry.
constexpr long long sparse_share = 4;

// A stored amount (dollars already rounded to the cent) as whole cents. Scaling by 100 and
// rounding to the nearest whole number recovers the cents exactly for any amount the books hold.
long long stored_cents(RawStatement& row, int column) { return std::llround(row.real(column) * 100.0); }

}  // namespace

namespace {

// Reads the lines of `entries` (ascending id) and passes each to `visit` with its entry's facts.
void scan_lines(db::UnitOfWork& unit, const EntryHead* entries, std::size_t count,
                const std::function<void(const GstLine&)>& visit) {
  // The lines are read by entry id in runs and matched to the period's entries as they come: a
  // scan along the index, where a join would look every line up one at a time. Straight on the C
  // interface: a year of a busy business is millions of rows.
  RawStatement lines(unit,
                     "SELECT journal_entry_id, account_code, tax_code, debit, credit FROM journal_lines "
                     "WHERE journal_entry_id BETWEEN ?1 AND ?2 ORDER BY journal_entry_id");
  GstLine line;
  // Reads the lines of entries [first, end) whose ids run from the first's to the last's.
  auto read_range = [&](std::size_t first, std::size_t end) {
    lines.reset();
    lines.bind(1, entries[first].id);
    lines.bind(2, entries[end - 1].id);
    std::size_t next = first;
    while (lines.step()) {
      const long long entry_id = lines.integer(0);
      while (next < end && entries[next].id < entry_id) ++next;
      if (next == end) break;
      if (entries[next].id != entry_id) continue;  // an entry of another date, or a draft
      const EntryHead& entry = entries[next];
      line.entry_id = entry.id;
      line.entry_type = entry.type;
      line.source_invoice_id = unless_zero(entry.source_invoice_id);
      line.reversal_of_id = unless_zero(entry.reversal_of_id);
      line.account_code = lines.text_view(1);
      line.tax_code = lines.text_view(2);
      line.debit_cents = stored_cents(lines, 3);
      line.credit_cents = stored_cents(lines, 4);
      visit(line);
    }
  };
  std::size_t run_start = 0;
  while (run_start < count) {
    std::size_t run_end = run_start + 1;
    while (run_end < count && entries[run_end].id - entries[run_end - 1].id <= run_gap) ++run_end;
    // A run whose entries are a small share of its ids (the payments among a year's entries) is
    // read an entry at a time: a lookup each costs less than passing over everyone else's lines.
    const long long ids_spanned = entries[run_end - 1].id - entries[run_start].id + 1;
    if (ids_spanned > sparse_share * static_cast<long long>(run_end - run_start)) {
      for (std::size_t k = run_start; k < run_end; ++k) read_range(k, k + 1);
    } else {
      read_range(run_start, run_end);
    }
    run_start = run_end;
  }
}

}  // namespace

namespace {

// Runs `read` over the period, in parts side by side when it holds enough of the `rows`: parts
// of about equal numbers of rows, cut between dates so every row of a date falls in one part, each read on a connection of its own. A unit holding its own writes is read
// in one part, on itself, so it sees them. `meanwhile` runs on the calling thread while the parts
// are read (after the one part when there is no split), so it may use `unit`. Returns how many
// parts were read.
unsigned in_period_parts(
    db::UnitOfWork& unit, clock::Date start, clock::Date end, unsigned max_parts, std::size_t split_from_entries,
    const DatedRows& rows,
    const std::function<void(db::UnitOfWork& reader, const StoredDates& range, unsigned part)>& read,
    const std::function<void()>& meanwhile = {}) {
  const StoredDates period = whole_period(start, end);
  const unsigned parts = std::max(1u, max_parts);
  const long long count = parts == 1 ? 0 : count_rows(unit, period, rows);
  if (parts == 1 || count < static_cast<long long>(split_from_entries) || unit.has_pending_writes()) {
    read(unit, period, 0);
    if (meanwhile) meanwhile();
    return 1;
  }
  std::vector<StoredDates> ranges(parts);
  std::string cut = period.from;
  for (unsigned k = 0; k < parts; ++k) {
    ranges[k].from = cut;
    if (k + 1 == parts) {
      ranges[k].to = period.to;
    } else {
      cut = std::max(cut, nth_row_date(unit, period, rows, count * (k + 1) / parts));
      ranges[k].to = cut;
      ranges[k].to_included = false;
    }
  }
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> workers;
  for (unsigned k = 0; k < parts; ++k) {
    workers.emplace_back([&, k] {
      try {
        db::UnitOfWork reader(unit.pool());
        read(reader, ranges[k], k);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
  }
  std::exception_ptr meanwhile_failure;
  if (meanwhile) {
    try {
      meanwhile();
    } catch (...) {
      meanwhile_failure = std::current_exception();  // the parts are joined first
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (meanwhile_failure) std::rethrow_exception(meanwhile_failure);
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  return parts;
}

}  // namespace

unsigned for_each_gst_line_in_parts(db::UnitOfWork& unit, clock::Date start, clock::Date end, unsigned max_parts,
                                    const std::function<void(unsigned part, const GstLine&)>& visit,
                                    std::size_t split_from_entries, const std::vector<EntryType>& only_types) {
  return in_period_parts(unit, start, end, max_parts, split_from_entries, entries_in_record(only_types),
                         [&](db::UnitOfWork& reader, const StoredDates& range, unsigned k) {
                           const std::vector<EntryHead> entries = period_entries(reader, range, only_types);
                           scan_lines(reader, entries.data(), entries.size(),
                                      [&](const GstLine& line) { visit(k, line); });
                         });
}

void for_each_gst_line_of_entries(db::UnitOfWork& unit, const std::vector<long long>& ids,
                                  const std::function<void(const GstLine&)>& visit) {
  if (ids.empty()) return;
  RawStatement query(unit, (head_fields + std::string("WHERE status IS NOT 'DRAFT' AND id IN "
                                                      "(SELECT value FROM json_each(?1)) ORDER BY id")));
  query.bind(1, id_list(ids));
  const std::vector<EntryHead> entries = read_heads(query);
  scan_lines(unit, entries.data(), entries.size(), visit);
}

namespace {

// The document columns, from invoices `i` and their sums `s` (a macro, so the
// statements stay single literals).
#define QUORVA_DOCUMENT_COLUMNS \
  "i.id, i.kind, i.date, " QUORVA_CENTS("i.total") ", " QUORVA_CENTS("i.tax_amount") ", " \
    "COALESCE(s.standard_cents, 0), " \
    "COALESCE(s.zero_rated_cents, 0), COALESCE(s.exempt_cents, 0)"

// Reads the document columns starting at `first`; nothing when its kind or date is unreadable.
std::optional<GstDocument> read_document(SQLite::Statement& query, int first) {
  GstDocument document;
  document.id = query.getColumn(first).getInt64();
  std::optional<DocumentKind> kind = document_kind_named(text_of(query.getColumn(first + 1)));
  std::optional<clock::Date> date = date_of(query.getColumn(first + 2));
  if (!kind || !date) return std::nullopt;
  document.kind = *kind;
  document.date = *date;
  document.total_cents = query.getColumn(first + 3).getInt64();
  document.tax_cents = query.getColumn(first + 4).getInt64();
  document.standard_cents = query.getColumn(first + 5).getInt64();
  document.zero_rated_cents = query.getColumn(first + 6).getInt64();
  document.exempt_cents = query.getColumn(first + 7).getInt64();
  return document;
}

}  // namespace

std::map<long long, GstDocument> load_gst_documents(db::UnitOfWork& unit, const std::vector<long long>& ids) {
  std::map<long long, GstDocument> documents;
  if (ids.empty()) return documents;
  SQLite::Statement query(
      unit.connection(),
      "SELECT " QUORVA_DOCUMENT_COLUMNS
      " FROM invoices i INDEXED BY ix_invoices_gst_document LEFT JOIN gst_document_sums s ON s.invoice_id = i.id "
      "WHERE i.id IN (SELECT value FROM json_each(?))");
  query.bind(1, id_list(ids));
  while (query.executeStep()) {
    if (std::optional<GstDocument> document = read_document(query, 0)) documents.emplace(document->id, *document);
  }
  return documents;
}

unsigned for_each_document_payment_in_parts(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                            unsigned max_parts,
                                            const std::function<void(unsigned part, const DocumentPayment&)>& visit,
                                            std::size_t split_from_payments, const std::function<void()>& meanwhile) {
  return in_period_parts(
      unit, start, end, max_parts, split_from_payments,
      // Counted in the payments table itself: counting payments in the journal reads every row.
      DatedRows{"gst_document_payments", "document_kind IS NOT NULL"},
      [&](db::UnitOfWork& reader, const StoredDates& range, unsigned k) {
        // Each row carries its document's facts: one range read, nothing looked up.
        SQLite::Statement query(
            reader.connection(),
            std::string("SELECT receivables_credit_cents, payables_debit_cents, document_id, document_kind, "
                        "document_date, total_cents, tax_cents, standard_cents, zero_rated_cents, exempt_cents "
                        "FROM gst_document_payments WHERE date >= ?1 AND date ") +
                (range.to_included ? "<=" : "<") + " ?2 AND document_kind IS NOT NULL");
        query.bind(1, range.from);
        query.bind(2, range.to);
        DocumentPayment payment;
        while (query.executeStep()) {
          std::optional<GstDocument> document = read_document(query, 2);
          if (!document) continue;
          payment.document = *document;
          payment.receivables_credit_cents = query.getColumn(0).getInt64();
          payment.payables_debit_cents = query.getColumn(1).getInt64();
          visit(k, payment);
        }
      },
      meanwhile);
}

std::vector<ReversalOfDocument> reversals_of_documents_and_payments(db::UnitOfWork& unit, clock::Date start,
                                                                    clock::Date end) {
  SQLite::Statement query(unit.connection(),
                          "SELECT r.id, o.id, o.entry_type, o.source_invoice_id, "
                          "COALESCE(c.receivables_credit_cents, 0), COALESCE(c.payables_debit_cents, 0) "
                          "FROM journal_entries r INDEXED BY ix_journal_entries_reversals "
                          "JOIN journal_entries o ON o.id = r.reversal_of_id "
                          "LEFT JOIN control_account_cash c ON c.entry_id = o.id "
                          "WHERE r.date >= ? AND r.date <= ? AND r.status IS NOT 'DRAFT' AND r.entry_type = 'REVERSAL' "
                          "AND o.entry_type IN ('INVOICE', 'BILL', 'PAYMENT') ORDER BY r.id");
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  std::vector<ReversalOfDocument> reversals;
  while (query.executeStep()) {
    ReversalOfDocument reversal;
    reversal.reversal_id = query.getColumn(0).getInt64();
    reversal.reversed_id = query.getColumn(1).getInt64();
    reversal.reversed_type = *entry_type_named(text_of(query.getColumn(2)));  // one of the three asked for
    if (!query.getColumn(3).isNull()) reversal.source_invoice_id = query.getColumn(3).getInt64();
    reversal.receivables_credit_cents = query.getColumn(4).getInt64();
    reversal.payables_debit_cents = query.getColumn(5).getInt64();
    reversals.push_back(reversal);
  }
  return reversals;
}

namespace {

constexpr const char* listed_lines_from =
    " FROM journal_entries e JOIN journal_lines l ON l.journal_entry_id = e.id "
    "JOIN accounts a ON a.code = l.account_code "
    "WHERE e.status IS NOT 'DRAFT' AND e.date >= ? AND e.date <= ? "
    "AND l.tax_code IN ('GST', 'ZERO', 'EXEMPT', 'OUTSIDE') AND a.type IN ('REVENUE', 'EXPENSE')";

}  // namespace

std::vector<GstListedLine> load_gst_listed_lines(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                                 std::optional<int> limit) {
  std::string sql = std::string(
                        "SELECT e.date, e.id, l.description, e.description, l.account_code, a.name, a.type, "
                        "l.tax_code, " QUORVA_CENTS("l.debit") ", " QUORVA_CENTS("l.credit") ", ") +
                    QUORVA_CENTS("l.tax_amount") + listed_lines_from + " ORDER BY e.date, e.id, l.id";
  if (limit) sql += " LIMIT " + std::to_string(*limit);
  SQLite::Statement query(unit.connection(), sql);
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  std::vector<GstListedLine> lines;
  while (query.executeStep()) {
    GstListedLine line;
    std::optional<clock::Date> date = date_of(query.getColumn(0));
    if (!date)
      throw std::runtime_error("journal entry " + std::to_string(query.getColumn(1).getInt64()) +
                               " has an unreadable date");
    line.date = *date;
    line.entry_id = query.getColumn(1).getInt64();
    line.line_description = text_of(query.getColumn(2));
    line.entry_description = text_of(query.getColumn(3));
    line.account_code = text_of(query.getColumn(4));
    line.account_name = text_of(query.getColumn(5));
    line.is_income = text_of(query.getColumn(6)) == "REVENUE";
    line.tax_code = text_of(query.getColumn(7));
    line.debit_cents = query.getColumn(8).getInt64();
    line.credit_cents = query.getColumn(9).getInt64();
    line.tax_cents = query.getColumn(10).getInt64();
    lines.push_back(std::move(line));
  }
  return lines;
}

long long count_gst_listed_lines(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  SQLite::Statement query(unit.connection(), std::string("SELECT COUNT(*)") + listed_lines_from);
  query.bind(1, clock::format_iso(start));
  query.bind(2, clock::format_iso(end));
  query.executeStep();
  return query.getColumn(0).getInt64();
}

#undef QUORVA_CENTS

}  // namespace quorva::models
