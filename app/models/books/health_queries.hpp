#pragma once
// The counts and lists the health checks read. Each is one query over the whole books, written
// to use the indexes the tables already have.

#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::models {

// The highest journal entry id, or 0 for empty books.
long long last_entry_id(db::UnitOfWork& unit);

// Whether the entry is POSTED (a NULL status is the column's default, POSTED).
bool is_posted_entry(db::UnitOfWork& unit, long long entry_id);

// Bank statement lines with no journal entry, no matched document and not set aside as ignored.
long long count_uncoded_bank_lines(db::UnitOfWork& unit);

// Invoices and bills that are DRAFT, SENT or OVERDUE and have no journal entry.
long long count_unposted_documents(db::UnitOfWork& unit);

struct OverdueInvoices {
  long long count = 0;
  std::vector<std::string> first_numbers;  // up to three, in ascending id
};

// Invoices (not bills) that are SENT or OVERDUE with a due date before `today`.
OverdueInvoices overdue_invoices(db::UnitOfWork& unit, clock::Date today);

// POSTED entries dated on or after `from`.
long long count_posted_entries_from(db::UnitOfWork& unit, clock::Date from);

// Whether any invoice or bill with a total of 50 or more belongs to a contact whose GST number
// is blank after trimming.
bool has_large_document_without_gst_number(db::UnitOfWork& unit);

// Whether an account with this code exists (archived ones included).
bool account_exists(db::UnitOfWork& unit, const std::string& code);

}  // namespace quorva::models
