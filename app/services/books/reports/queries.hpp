#pragma once
// The few reads the reports make beyond ledger::account_balances: ledger lines of a range, the
// bank account's monthly totals, and documents with what was paid on them by a date. Amounts
// come back as whole cents (stored amounts are dollars already rounded to the cent).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::reports::queries {

struct LineRow {
  long long entry_id = 0;
  std::string date;  // ISO
  std::string entry_description;
  std::string reference;
  std::string account_code;
  std::string line_description;
  std::int64_t debit_cents = 0;
  std::int64_t credit_cents = 0;
};

// Lines of entries in the books dated within [start, end] (of one account when given), ordered by
// entry date, entry id, line id.
std::vector<LineRow> lines_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                    const std::optional<std::string>& account_code);

// At most `limit` lines of one account from entries in the books dated within [start, end], in the
// order of lines_in_range. `from_dates` walks the range's entries in date order and stops at the
// limit (quick when the account is on many of them); otherwise the account's own lines are read
// and sorted (quick when it has few).
std::vector<LineRow> account_lines_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                            const std::string& account_code, long long limit, bool from_dates);

// How many entries in the books are dated within [start, end].
long long entries_in_range(db::UnitOfWork& unit, clock::Date start, clock::Date end);

struct MonthTotals {
  std::string month;  // 2026-04
  std::int64_t debit_cents = 0;
  std::int64_t credit_cents = 0;
};

// An account's debits and credits per calendar month within [start, end], months that have lines only.
std::vector<MonthTotals> monthly_totals(db::UnitOfWork& unit, const std::string& account_code, clock::Date start,
                                        clock::Date end);

struct DocumentRow {
  long long id = 0;
  std::string date;
  std::string due_date;
  double total = 0;  // stored dollars; read with money::to_decimal
  std::string number;
  long long contact_id = 0;
  // What its PAYMENT and REVERSAL entries in the books, dated on or before the date asked about,
  // paid towards it on its control account (1-1100 credit less debit for an invoice, 2-1000 debit
  // less credit for a bill).
  std::int64_t paid_cents = 0;
};

// Documents of the kind, neither DRAFT nor VOID, dated on or before `as_at`, that may still have
// been owing at `as_at`, by due date then id: every one not marked PAID, and those marked PAID
// that have a payment or reversal dated after `as_at` (a document paid in full by `as_at` owed
// nothing then, and most documents of busy books are).
// `from_later_payments` chooses how the settled ones are found (tests); by default whichever way
// reads less. Rows are visited as they are read; `documents_up_to` keeps them.
void for_each_document_up_to(db::UnitOfWork& unit, models::DocumentKind kind, clock::Date as_at,
                             const std::function<void(const DocumentRow&)>& visit,
                             std::optional<bool> from_later_payments = std::nullopt);
std::vector<DocumentRow> documents_up_to(db::UnitOfWork& unit, models::DocumentKind kind, clock::Date as_at,
                                         std::optional<bool> from_later_payments = std::nullopt);

// The name of each contact among `ids` that exists (documents are read with their contact's id
// only, and only the few shown need a name).
std::unordered_map<long long, std::string> contact_names(db::UnitOfWork& unit, const std::vector<long long>& ids);

}  // namespace quorva::reports::queries
