#pragma once
// Builds a practice business's books from its data files, through the program's own services
// only (setup settings, contacts, invoices and bills with their postings, the statement import,
// bank coding and matching, transactions and saved GST periods), so each book that comes with
// the program can be made again from the repository and is as consistent as books a user keeps.
//
// The data file, <slug>.books.json, is a JSON object:
//   "settings": {key: text}            stored as they are; setup is marked complete
//   "contacts": [{name, type, email, phone, company, city, gst_number, terms}]
//   "documents": [{kind ("invoice"|"bill"), contact (a name above), date, due, reference, bank,
//                  gst_inclusive, lines: [[description, quantity, unit price, account]],
//                  "void": reason}]   every document is posted
//   "transactions": [{date, type, amount, description, reference, debit, credit, tax_code}]
//   "statement": {file (a CSV beside the data file), account,
//                 rules: [{contains, account, tax_code, description}]}
//       each line that holds an open document's "bank" text or its number pays it; else the first
//       rule whose text it contains codes it; the rest wait on the bank screen to be coded
//   "gst_periods": [{start, end, filed}]  saved in order, and filed when a date is given
// Dates are ISO texts, amounts decimal texts.

#include <filesystem>
#include <string>

#include "core/user_error.hpp"

namespace quorva::practice_books {

// A data file that cannot be built; says which part and why.
struct BuildError : UserError {
  using UserError::UserError;
};

// What a built business holds, for its manifest entry.
struct BuiltCounts {
  long long entries = 0;    // journal entries in the record
  long long documents = 0;  // invoices and bills
  long long contacts = 0;
  long long bank_lines = 0;
};

// Builds the books described by `data_file` into a new database at `database` (which must not
// exist yet) and returns their counts. Throws BuildError, or the services' own refusals with the
// item that caused them named; a failed build leaves its unfinished file for the caller to remove.
BuiltCounts build(const std::filesystem::path& data_file, const std::filesystem::path& database);

}  // namespace quorva::practice_books
