/*
 * Ties a bank line to the open invoice or bill it pays, and offers likely candidates for that
 * match. The open documents come as one list, which feeds the JSON choices, the guess at a likely
 * document and the text search; those work in memory only. Settling a line is a separate step that
 * goes by document id: it looks the invoice up again, checks the line, the direction and the
 * amount, then records the payment and links the line in a single commit. A guess is therefore
 * only an offer, and the checks made while matching decide.
 */
#include "services/bank_matching.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "models/account.hpp"
#include "services/bank_coding.hpp"
#include "services/invoices.hpp"
#include "services/money.hpp"

namespace quorva::bank {

using nlohmann::json;

namespace {

// Labels, the balance in the JSON and the index in LikelyDocuments all take the figure from here,
// so a line is compared with the same rounded amount that is displayed.
Decimal balance_of(const models::OpenDocument& document) {
  return money::money(money::to_decimal(document.total) - money::to_decimal(document.amount_paid));
}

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
  // Turns the amount so that a fitting payment is positive: a line of -120.00 pays 120.00 on a
  // bill, but stays negative for any other kind and is refused below, as is zero.
  const Decimal payment = invoice.kind == models::DocumentKind::BILL ? money::money(-amount) : amount;
  if (payment.sign() <= 0) throw BankError("That bank line is the wrong direction for this document.");
  const Decimal owing = invoices::balance_due(invoice);
  // Part payments and exact ones pass; only an amount above the balance is refused.
  if (payment > owing) {
    throw BankError("The bank line is " + money::format_money(payment) + " but only " + money::format_money(owing) +
                    " is outstanding on " + invoice.invoice_number + ".");
  }

  const std::optional<clock::Date> date = clock::parse_iso_date(line.date);
  if (!date) throw BankError("That bank line has no date that can be read, so it cannot be matched.");
  // Left uncommitted so that the payment and the link to the bank line are saved together. If the
  // link fails, the throw comes before the commit below.
  invoices::record_payment(unit, invoice, *date, payment.to_string(), models::FixedAccount::bank, username,
                           /*commit=*/false);
  if (!models::attach_document_to_bank_line(unit, line.id, invoice.id)) {
    throw BankError("That bank line was matched by another click.");
  }
  unit.commit();
  return invoice;
}

std::vector<models::OpenDocument> open_documents(db::UnitOfWork& unit, models::DocumentKind kind) {
  return models::load_open_documents(unit, kind);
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

LikelyDocuments::LikelyDocuments(const std::vector<models::OpenDocument>& choices) : choices_(choices) {
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const models::OpenDocument& document = choices[i];
    // An empty number would count as a stretch of length zero and match every line.
    if (!document.invoice_number.empty()) {
      std::string number = text::to_lower(document.invoice_number);
      const std::size_t length = number.size();
      // emplace keeps the entry already there, so a repeated number or balance stays with the
      // earliest choice. Each distinct length is noted once, which keeps the passes in find few.
      if (first_with_number_.emplace(std::move(number), i).second &&
          std::find(number_lengths_.begin(), number_lengths_.end(), length) == number_lengths_.end()) {
        number_lengths_.push_back(length);
      }
    }
    first_with_balance_.emplace(balance_of(document), i);
  }
}

std::optional<long long> LikelyDocuments::find(const models::BankTransaction& line) const {
  if (choices_.empty()) return std::nullopt;
  // Every stretch of the words as long as some number, looked up: the earliest choice found wins.
  const std::string words = text::to_lower(line.description + " " + line.reference);
  std::optional<std::size_t> first;
  std::string stretch;
  for (std::size_t length : number_lengths_) {
    // Adding to start, rather than subtracting length from the size, avoids unsigned wrap-around
    // when the words are shorter than the number.
    for (std::size_t start = 0; start + length <= words.size(); ++start) {
      stretch.assign(words, start, length);
      auto found = first_with_number_.find(stretch);
      // Comparing positions makes the answer independent of the order in which lengths are tried.
      if (found != first_with_number_.end() && (!first || found->second < *first)) first = found->second;
    }
  }
  if (first) return choices_[*first].id;
  // Reached only when no number was found. The sign is dropped, so a line of -57.50 finds a
  // document owing 57.50; direction is not checked, and the choices passed in should already suit
  // it.
  auto same_balance = first_with_balance_.find(money::money(line.amount).abs());
  if (same_balance != first_with_balance_.end()) return choices_[same_balance->second].id;
  return std::nullopt;
}

std::optional<long long> likely_document(const models::BankTransaction& line,
                                         const std::vector<models::OpenDocument>& choices) {
  // Builds the whole index for one line; for many lines, build one LikelyDocuments and call find
  // on it repeatedly.
  return LikelyDocuments(choices).find(line);
}

std::vector<models::OpenDocument> search_documents(const std::vector<models::OpenDocument>& choices,
                                                   std::string_view text) {
  std::vector<models::OpenDocument> found;
  const std::string wanted = text::to_lower(text::trim(std::string(text)));
  // Blank text would otherwise be found in every document.
  if (wanted.empty()) return found;
  for (const models::OpenDocument& document : choices) {
    if (text::to_lower(document.invoice_number).find(wanted) != std::string::npos ||
        text::to_lower(contact_label(document)).find(wanted) != std::string::npos) {
      found.push_back(document);
      if (found.size() >= document_search_limit) break;
    }
  }
  return found;
}

}  // namespace quorva::bank
