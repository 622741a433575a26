#pragma once
// Matching a bank line to an open invoice or bill: the line becomes the document's payment
// (recorded by services/invoices), so the money is not entered twice. Also the documents the
// bank screen offers for matching, with the one a line most likely pays.
//
// No HTTP here. Matching runs under the write lock, taken by the route before its first read.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/unit_of_work.hpp"
#include "models/bank_lines.hpp"
#include "models/bank_transaction.hpp"
#include "models/invoice.hpp"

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

// The documents of one kind a line can be matched to: posted, SENT or OVERDUE, earliest due first.
std::vector<models::OpenDocument> open_documents(db::UnitOfWork& unit, models::DocumentKind kind);

// Matching choices as the template sees them: id, number, contact, due_date, balance_due and
// label ("INV-2026-001 · $80.00 owing · Aroha Ngata").
nlohmann::json matching_choices(const std::vector<models::OpenDocument>& documents);

// The document a to-code line most likely pays, among the choices of its direction (invoices for
// money in, bills for money out): the first whose number appears in the line's description or
// reference, else the first whose balance due equals the line's amount. Nothing otherwise.
std::optional<long long> likely_document(const models::BankTransaction& line,
                                         const std::vector<models::OpenDocument>& choices);

}  // namespace quorva::bank
