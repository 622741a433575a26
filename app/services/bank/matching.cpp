#include "services/bank/matching.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/books/account.hpp"
#include "services/bank/coding.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/books/money/money.hpp"

namespace quorva::bank {

using nlohmann::json;

namespace {

Decimal balance_of(const models::OpenDocument& document) {
  return money::money(money::to_decimal(document.total) - money::to_decimal(document.amount_paid));
}

// The contact as a choice names it; the search in models/bank_lines builds the same label in SQL.
std::string contact_label(const models::OpenDocument& document) {
  if (document.contact_name.empty()) return document.contact_company;
  if (document.contact_company.empty() || document.contact_company == document.contact_name) {
    return document.contact_name;
  }
  return document.contact_name + " (" + document.contact_company + ")";
}

}  // namespace

models::Invoice match_bank_line(db::UnitOfWork& unit, const models::BankTransaction& line, long long invoice_id,
                                std::string_view username) {
  if (line.is_coded()) throw BankError("That bank line is already coded.");
  if (line.is_ignored) throw BankError("That line has been marked as not business. Restore it first.");
  std::optional<models::Invoice> found = invoices::find_invoice(unit, invoice_id);
  if (!found) throw BankError("That invoice no longer exists.");
  models::Invoice& invoice = *found;
  if (!invoices::is_posted(invoice)) throw BankError("Post the invoice to the ledger before matching a payment.");

  // Money in pays an invoice; money out pays a bill.
  const Decimal amount = money::money(line.amount);
  const Decimal payment = invoice.kind == models::DocumentKind::BILL ? money::money(-amount) : amount;
  if (payment.sign() <= 0) throw BankError("That bank line is the wrong direction for this document.");
  const Decimal owing = invoices::balance_due(invoice);
  if (payment > owing) {
    throw BankError("The bank line is " + money::format_money(payment) + " but only " + money::format_money(owing) +
                    " is outstanding on " + invoice.invoice_number + ".");
  }

  const std::optional<clock::Date> date = clock::parse_iso_date(line.date);
  if (!date) throw BankError("That bank line has no date that can be read, so it cannot be matched.");
  invoices::record_payment(unit, invoice, *date, payment.to_string(), models::FixedAccount::bank, username,
                           /*commit=*/false);
  if (!models::attach_document_to_bank_line(unit, line.id, invoice.id)) {
    throw BankError("That bank line was matched by another click.");
  }
  unit.commit();
  return invoice;
}

OfferedDocuments offered_documents(db::UnitOfWork& unit, models::DocumentKind kind,
                                   const std::vector<long long>& also) {
  OfferedDocuments offered;
  offered.documents = models::load_soonest_open_documents(unit, kind, static_cast<int>(matching_choices_limit));
  offered.open_count = models::count_open_documents(unit, kind);
  std::unordered_set<long long> listed;
  for (const models::OpenDocument& document : offered.documents) listed.insert(document.id);
  std::vector<long long> later;
  for (long long id : also) {
    if (!listed.contains(id)) later.push_back(id);
  }
  // Every one of these is due after the soonest listed, so they follow them in due order.
  for (models::OpenDocument& document : models::load_open_documents_with_ids(unit, kind, later)) {
    offered.documents.push_back(std::move(document));
  }
  return offered;
}

json matching_choices(const std::vector<models::OpenDocument>& documents) {
  json choices = json::array();
  for (const models::OpenDocument& document : documents) {
    const Decimal owing = balance_of(document);
    const std::string contact = contact_label(document);
    std::string label = document.invoice_number + " \u00b7 " + money::format_money(owing) + " owing";
    if (!contact.empty()) label += " \u00b7 " + contact;
    choices.push_back({{"id", document.id},
                       {"number", document.invoice_number},
                       {"contact", contact},
                       {"due_date", document.due_date},
                       {"balance_due", money::amount(owing)},
                       {"label", std::move(label)}});
  }
  return choices;
}

LikelyDocuments::LikelyDocuments(const std::vector<models::OpenDocumentKey>& documents) {
  ids_.reserve(documents.size());
  first_with_number_.reserve(documents.size());
  first_with_balance_.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const models::OpenDocumentKey& document = documents[i];
    ids_.push_back(document.id);
    if (!document.invoice_number.empty()) {
      std::string number = text::to_lower(document.invoice_number);
      const std::size_t length = number.size();
      if (first_with_number_.emplace(std::move(number), i).second &&
          std::find(number_lengths_.begin(), number_lengths_.end(), length) == number_lengths_.end()) {
        number_lengths_.push_back(length);
      }
    }
    first_with_balance_.emplace(document.balance_cents, i);
  }
}

std::optional<long long> LikelyDocuments::find(const models::BankTransaction& line) const {
  if (ids_.empty()) return std::nullopt;
  // Every stretch of the words as long as some number, looked up: the earliest due found wins.
  const std::string words = text::to_lower(line.description + " " + line.reference);
  std::optional<std::size_t> first;
  std::string stretch;
  for (std::size_t length : number_lengths_) {
    for (std::size_t start = 0; start + length <= words.size(); ++start) {
      stretch.assign(words, start, length);
      auto found = first_with_number_.find(stretch);
      if (found != first_with_number_.end() && (!first || found->second < *first)) first = found->second;
    }
  }
  if (first) return ids_[*first];
  const std::optional<std::int64_t> cents = money::money(line.amount).abs().exact_cents();
  if (!cents) return std::nullopt;
  auto same_balance = first_with_balance_.find(*cents);
  if (same_balance != first_with_balance_.end()) return ids_[same_balance->second];
  return std::nullopt;
}

std::unordered_map<long long, long long> likely_documents(db::UnitOfWork& unit, const std::vector<ListedLine>& lines) {
  // Each direction's documents are read the first time a line to code needs them.
  std::optional<LikelyDocuments> invoices;
  std::optional<LikelyDocuments> bills;
  auto documents_for = [&unit](std::optional<LikelyDocuments>& documents, models::DocumentKind kind) -> auto& {
    if (!documents) documents.emplace(models::load_open_document_keys(unit, kind));
    return *documents;
  };
  std::unordered_map<long long, long long> likely;
  for (const ListedLine& listed : lines) {
    if (!listed.line.is_to_code()) continue;
    const LikelyDocuments& documents = listed.line.is_money_in()
                                           ? documents_for(invoices, models::DocumentKind::INVOICE)
                                           : documents_for(bills, models::DocumentKind::BILL);
    if (std::optional<long long> found = documents.find(listed.line)) likely.emplace(listed.line.id, *found);
  }
  return likely;
}

std::vector<models::OpenDocument> search_documents(db::UnitOfWork& unit, models::DocumentKind kind,
                                                   std::string_view text) {
  const std::string wanted = text::trim(text);
  if (wanted.empty()) return {};
  return models::search_open_documents(unit, kind, wanted, static_cast<int>(document_search_limit));
}

}  // namespace quorva::bank
