#pragma once
// What the payments basis needs of each payment, kept by triggers so a year's return reads one
// short row per payment instead of the payment's lines and its document's lines:
//  - `gst_document_sums`: per invoice or bill, its line amounts in cents summed by how they were
//    taxed (standard: GST or no code; zero-rated: ZERO; exempt: any other code);
//  - `control_account_cash`: per entry with lines on the two control accounts, what they moved there:
//    money owed to you (1-1100, credit less debit) and bills to pay (2-1000, debit less credit).
//    Aged documents read what was paid on each document from it too;
//  - `gst_document_payments`: each payment in the record (drafts left out) by date, with its
//    control-account cash and its document's kind, date, total, GST and line sums, so a period's
//    payments are one range of rows with nothing to look up.
// Derived data like the daily GST totals: rebuilt from the lines when they or their triggers are
// created, never audit evidence.

#include <vector>

#include "db/schema.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::models {

std::vector<db::TableDefinition> gst_document_totals_tables();

// Creates the triggers that keep the tables in step with every insert, update and delete of a
// document line, a journal line or a journal entry, inside the same transaction, unless they are
// stored exactly as this version writes them. Returns true when it (re)created them: the tables
// then need rebuilding (see trigger_sql::install_triggers).
bool create_gst_document_total_triggers(db::UnitOfWork& unit);

// Drops the payments table of older books (it held no document facts) and its triggers, so the
// table that replaces it is built afresh. Does nothing on books that never had it.
void drop_superseded_gst_payment_rows(db::UnitOfWork& unit);

// Fills the tables from the lines and entries (for books that had lines before they existed, or
// whose triggers were not this version's).
void rebuild_gst_document_totals(db::UnitOfWork& unit);

}  // namespace quorva::models
