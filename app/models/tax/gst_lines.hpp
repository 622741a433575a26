#pragma once
// What the GST return reads from the books: the journal lines of a period (streamed, because a
// year of a busy business is millions of lines), the documents and reversed entries the payments
// basis looks up, and the income and expense lines listed under the return. Amounts come out as
// whole cents (stored amounts are dollars already rounded to the cent).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/books/journal.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::models {

// One journal line as the return reads it. The text views are valid only during the visit.
struct GstLine {
  long long entry_id = 0;
  EntryType entry_type = EntryType::MANUAL;
  std::optional<long long> source_invoice_id;
  std::optional<long long> reversal_of_id;
  std::string_view account_code;
  std::string_view tax_code;  // empty when the line holds none
  long long debit_cents = 0;
  long long credit_cents = 0;
};

// Visits every line of every entry in the record (status not DRAFT) dated within [start, end],
// each entry's lines together, cut into at most `max_parts` parts of whole entries in ascending
// id. Reads the period's entries with one query and their lines with another (run again for each
// distant run of entry ids). Each part is read on a connection of its own in a thread of its own:
// visit(part, line) is called from that part's thread, each part's lines in order. Only periods
// of `split_from_entries` entries or more are split, and only when the unit holds no writes of
// its own (the other connections could not see them); otherwise one part on the unit's own
// connection. A start after the end visits nothing. Returns how many parts were used.
// With `only_types`, only entries of those types are read.
inline constexpr std::size_t gst_split_from_entries = 20000;
unsigned for_each_gst_line_in_parts(db::UnitOfWork& unit, clock::Date start, clock::Date end, unsigned max_parts,
                                    const std::function<void(unsigned part, const GstLine&)>& visit,
                                    std::size_t split_from_entries = gst_split_from_entries,
                                    const std::vector<EntryType>& only_types = {});

// Visits every line of the entries in the record with these ids, in ascending entry id, each
// entry's lines together, on the unit's own connection.
void for_each_gst_line_of_entries(db::UnitOfWork& unit, const std::vector<long long>& ids,
                                  const std::function<void(const GstLine&)>& visit);

// A document as a payment apportions it: its date and totals, and its line amounts summed by
// how they were taxed (standard: GST or blank code; zero-rated: ZERO; exempt: any other code).
struct GstDocument {
  long long id = 0;
  DocumentKind kind = DocumentKind::INVOICE;
  clock::Date date{};
  long long total_cents = 0;
  long long tax_cents = 0;
  long long standard_cents = 0;
  long long zero_rated_cents = 0;
  long long exempt_cents = 0;
};

// The documents with these ids that still exist (unreadable dates or kinds are left out), by id.
std::map<long long, GstDocument> load_gst_documents(db::UnitOfWork& unit, const std::vector<long long>& ids);

// A payment in the record dated in the period, with its document and what it moved on the two
// control accounts: money owed to you (1-1100, credit minus debit) and bills to pay (2-1000, debit
// minus credit). Payments that name no document still held, or touch neither account, are left out.
struct DocumentPayment {
  GstDocument document;
  long long receivables_credit_cents = 0;
  long long payables_debit_cents = 0;
};

// Visits the period's payments, read from the derived payments table (with their documents), in
// up to `max_parts` parts side by side as `for_each_gst_line_in_parts` reads lines (`visit` is
// called from the part's own thread). `meanwhile` runs on the calling thread while the parts are
// read, and may use `unit`. Returns how many parts were read.
unsigned for_each_document_payment_in_parts(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                            unsigned max_parts,
                                            const std::function<void(unsigned part, const DocumentPayment&)>& visit,
                                            std::size_t split_from_payments = gst_split_from_entries,
                                            const std::function<void()>& meanwhile = {});

// A reversal in the record that cancels an invoice, a bill or a payment, with the entry it
// cancels and what that entry's lines did to the two control accounts: money owed to you
// (1-1100, credit minus debit) and bills to pay (2-1000, debit minus credit).
struct ReversalOfDocument {
  long long reversal_id = 0;
  long long reversed_id = 0;
  EntryType reversed_type = EntryType::MANUAL;
  std::optional<long long> source_invoice_id;
  long long receivables_credit_cents = 0;
  long long payables_debit_cents = 0;
};

// The reversals in the record dated within [start, end] that cancel an invoice, a bill or a
// payment, in ascending id, read in one statement.
std::vector<ReversalOfDocument> reversals_of_documents_and_payments(db::UnitOfWork& unit, clock::Date start,
                                                                    clock::Date end);

// An income or expense line listed under the return.
struct GstListedLine {
  clock::Date date{};
  long long entry_id = 0;
  std::string line_description;
  std::string entry_description;
  std::string account_code;
  std::string account_name;
  bool is_income = false;  // the account is revenue
  std::string tax_code;
  long long debit_cents = 0;
  long long credit_cents = 0;
  long long tax_cents = 0;  // the tax amount recorded on the line itself
};

// Lines of entries in the record dated within [start, end] whose tax code is GST, ZERO, EXEMPT
// or OUTSIDE and whose account is revenue or expense; by entry date, entry id, then line id.
// At most `limit` when given.
std::vector<GstListedLine> load_gst_listed_lines(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                                 std::optional<int> limit = std::nullopt);

// How many lines load_gst_listed_lines would give without a limit.
long long count_gst_listed_lines(db::UnitOfWork& unit, clock::Date start, clock::Date end);

}  // namespace quorva::models
