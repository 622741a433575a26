#include "services/bank/matching.hpp"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/books/account.hpp"
#include "services/bank/coding.hpp"
#include "services/books/money/money.hpp"
#include "services/sales/invoices/invoices.hpp"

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

// A line's words as the documents are looked for in them: description and reference, lower case.
std::string text_of(const models::BankTransaction& line) {
  return text::to_lower(line.description + " " + line.reference);
}

// Legal endings and joining words that say nothing about who a contact is.
bool is_filler_word(std::string_view word) {
  static const std::set<std::string, std::less<>> filler = {"ltd", "limited", "the", "and", "co", "nz", "inc", "pty"};
  return filler.contains(word);
}

// The words of a name, lower case: runs of letters and digits, two characters or more, fillers
// left out.
std::set<std::string> name_words(std::string_view text) {
  std::set<std::string> words;
  std::string piece;
  auto keep = [&] {
    if (piece.size() >= 2 && !is_filler_word(piece)) words.insert(piece);
    piece.clear();
  };
  for (char c : text) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
      piece += lower;
    } else {
      keep();
    }
  }
  keep();
  return words;
}

// Whether every word of `name` (and at least one) is among `line_words`.
bool names_all(const std::set<std::string>& line_words, std::string_view name) {
  const std::set<std::string> wanted = name_words(name);
  return !wanted.empty() && std::includes(line_words.begin(), line_words.end(), wanted.begin(), wanted.end());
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
  numbers_.reserve(documents.size());
  contacts_.reserve(documents.size());
  first_with_number_.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const models::OpenDocumentKey& document = documents[i];
    ids_.push_back(document.id);
    contacts_.push_back(document.contact_id);
    numbers_.push_back(text::to_lower(document.invoice_number));
    const std::string& number = numbers_.back();
    if (!number.empty() && first_with_number_.emplace(number, i).second &&
        std::find(number_lengths_.begin(), number_lengths_.end(), number.size()) == number_lengths_.end()) {
      number_lengths_.push_back(number.size());
    }
    with_balance_[document.balance_cents].push_back(i);
  }
}

std::optional<long long> LikelyDocuments::find(const models::BankTransaction& line) const {
  if (ids_.empty()) return std::nullopt;
  // Every stretch of the words as long as some number, looked up: the earliest due found wins.
  const std::string words = text_of(line);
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
  const std::vector<std::size_t>* same = same_balance(line);
  if (same != nullptr) return ids_[same->front()];
  return std::nullopt;
}

void LikelyDocuments::add_candidate_contacts(const models::BankTransaction& line, std::vector<long long>& ids) const {
  const std::vector<std::size_t>* same = same_balance(line);
  if (same == nullptr) return;
  const std::size_t count = std::min(same->size(), settled_candidates_limit);
  for (std::size_t i = 0; i < count; ++i) {
    if (const std::optional<long long>& contact = contacts_[(*same)[i]]) ids.push_back(*contact);
  }
}

std::optional<long long> LikelyDocuments::find_settled(
    const models::BankTransaction& line, const std::unordered_map<long long, models::ContactNames>& names) const {
  const std::vector<std::size_t>* same = same_balance(line);
  if (same == nullptr) return std::nullopt;
  const std::string words = text_of(line);
  const std::set<std::string> line_words = name_words(words);
  const std::size_t count = std::min(same->size(), settled_candidates_limit);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (*same)[i];
    if (!numbers_[at].empty() && words.find(numbers_[at]) != std::string::npos) return ids_[at];
    if (!contacts_[at]) continue;
    auto contact = names.find(*contacts_[at]);
    if (contact == names.end()) continue;
    if (names_all(line_words, contact->second.name) || names_all(line_words, contact->second.company)) {
      return ids_[at];
    }
  }
  return std::nullopt;
}

const std::vector<std::size_t>* LikelyDocuments::same_balance(const models::BankTransaction& line) const {
  const std::optional<std::int64_t> cents = money::money(line.amount).abs().exact_cents();
  if (!cents) return nullptr;
  auto found = with_balance_.find(*cents);
  return found == with_balance_.end() || found->second.empty() ? nullptr : &found->second;
}

std::unordered_map<long long, LikelyDocument> likely_documents(db::UnitOfWork& unit,
                                                               const std::vector<ListedLine>& lines) {
  // Each direction's documents are read the first time a line to code needs them.
  std::optional<LikelyDocuments> invoices;
  std::optional<LikelyDocuments> bills;
  auto documents_for = [&](const models::BankTransaction& line) -> const LikelyDocuments& {
    std::optional<LikelyDocuments>& documents = line.is_money_in() ? invoices : bills;
    if (!documents) {
      documents.emplace(models::load_open_document_keys(
          unit, line.is_money_in() ? models::DocumentKind::INVOICE : models::DocumentKind::BILL));
    }
    return *documents;
  };
  std::vector<long long> contact_ids;
  for (const ListedLine& listed : lines) {
    if (listed.line.is_to_code()) documents_for(listed.line).add_candidate_contacts(listed.line, contact_ids);
  }
  std::sort(contact_ids.begin(), contact_ids.end());
  contact_ids.erase(std::unique(contact_ids.begin(), contact_ids.end()), contact_ids.end());
  const std::unordered_map<long long, models::ContactNames> names = models::load_contact_names(unit, contact_ids);

  std::unordered_map<long long, LikelyDocument> likely;
  for (const ListedLine& listed : lines) {
    if (!listed.line.is_to_code()) continue;
    const LikelyDocuments& documents = documents_for(listed.line);
    if (std::optional<long long> settled = documents.find_settled(listed.line, names)) {
      likely.emplace(listed.line.id, LikelyDocument{*settled, true});
    } else if (std::optional<long long> found = documents.find(listed.line)) {
      likely.emplace(listed.line.id, LikelyDocument{*found, false});
    }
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
