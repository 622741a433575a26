#pragma once
// Matching a bank line to an open invoice or bill: the line becomes the document's payment
// (recorded by services/invoices), so the money is not entered twice. Also the documents the
// bank screen offers for matching, with the one a line most likely pays.
//
// No HTTP here. Matching runs under the write lock, taken by the route before its first read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/unit_of_work.hpp"
#include "models/bank/bank_lines.hpp"
#include "models/bank/bank_transaction.hpp"
#include "models/sales/invoice.hpp"
#include "services/bank/coding.hpp"

namespace quorva::bank {

// Records the line as a payment of the document (dated with the line, into 1-1000) and attaches
// the document to the line, then commits. An invoice is paid by money in, a bill by money out.
// Refuses with BankError, in this order: a line already coded or matched, a line marked not
// business, a document that does not exist, one not posted, a line in the wrong direction, a
// payment above what is owing ("The bank line is $90.00 but only $80.00 is outstanding on
// INV-2026-001."), and a line another click matched first. The payment's own refusals come as
// invoices::InvoiceError or ledger::LedgerError. On any refusal the caller rolls back.
// Returns the document as it stands after the payment.
models::Invoice match_bank_line(db::UnitOfWork& unit, const models::BankTransaction& line, long long invoice_id,
                                std::string_view username);

// How many open documents of each kind the bank screen lists as matching choices: the soonest
// due, with the likely ones of the lines shown. The others are found by search.
inline constexpr std::size_t matching_choices_limit = 200;
// How many documents a search finds at most.
inline constexpr std::size_t document_search_limit = 50;

// The documents of one kind the screen offers for matching (posted, SENT or OVERDUE, earliest
// due first): the `matching_choices_limit` soonest due, then those among `also` due later.
// `open_count` counts every open document of the kind, offered or not.
struct OfferedDocuments {
  std::vector<models::OpenDocument> documents;
  long long open_count = 0;
};
OfferedDocuments offered_documents(db::UnitOfWork& unit, models::DocumentKind kind, const std::vector<long long>& also);

// Matching choices as the template sees them: id, number, contact, due_date, balance_due and
// label ("INV-2026-001 · $80.00 owing · Aroha Ngata").
nlohmann::json matching_choices(const std::vector<models::OpenDocument>& documents);

// The document a to-code line most likely pays, among the open documents of its direction
// (invoices for money in, bills for money out), and whether the line settles it.
struct LikelyDocument {
  long long document_id = 0;
  // The line's amount is the document's balance and its words name the document's number or
  // contact: matching is then what the screen offers first, since coding the line as new income
  // or a new expense would count the money twice.
  bool settles = false;
};

// How many documents of a line's amount are looked at for one that the line names.
inline constexpr std::size_t settled_candidates_limit = 200;

// Built once over the open documents' keys in due order, it answers for each line of a page
// without reading them again.
class LikelyDocuments {
 public:
  explicit LikelyDocuments(const std::vector<models::OpenDocumentKey>& documents);

  // The earliest due whose number appears, in any case, in the line's description or reference,
  // else the earliest due whose balance due equals the line's amount. Nothing otherwise.
  std::optional<long long> find(const models::BankTransaction& line) const;

  // Adds to `ids` the contacts of the first `settled_candidates_limit` documents (in due order)
  // whose balance is the line's amount: those `find_settled` needs the names of.
  void add_candidate_contacts(const models::BankTransaction& line, std::vector<long long>& ids) const;

  // The earliest due of those documents whose number the line's words hold, or whose contact
  // they name: every word of the contact's name, or of its company, is a word of the line's
  // description or reference (legal endings such as Ltd left out). `names` holds the contacts
  // `add_candidate_contacts` asked for.
  std::optional<long long> find_settled(const models::BankTransaction& line,
                                        const std::unordered_map<long long, models::ContactNames>& names) const;

 private:
  std::vector<long long> ids_;                                            // in due order
  std::vector<std::string> numbers_;                                      // lower case, by position
  std::vector<std::optional<long long>> contacts_;                        // by position
  std::unordered_map<std::string, std::size_t> first_with_number_;        // lower-case number -> first
  std::vector<std::size_t> number_lengths_;                               // each length a number has
  std::unordered_map<long long, std::vector<std::size_t>> with_balance_;  // balance in cents -> positions

  // The positions of the documents whose balance is the line's amount, in due order, or null.
  const std::vector<std::size_t>* same_balance(const models::BankTransaction& line) const;
};

// The likely document of each listed line still to code, by line id. Reads the open documents
// only of the directions those lines need, and none when no line is to code; contact names only
// of the documents a line's amount settles.
std::unordered_map<long long, LikelyDocument> likely_documents(db::UnitOfWork& unit,
                                                               const std::vector<ListedLine>& lines);

// The open documents of the kind whose number or contact holds `text` (any case, taken
// literally), earliest due first, at most `document_search_limit`. Blank text finds nothing.
std::vector<models::OpenDocument> search_documents(db::UnitOfWork& unit, models::DocumentKind kind,
                                                   std::string_view text);

}  // namespace quorva::bank
