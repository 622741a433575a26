#include <map>
#include <vector>

#include "models/gst_lines.hpp"
#include "services/gst_return_bases.hpp"
#include "services/gst_return_lines.hpp"
#include "services/gst_return_totals.hpp"
#include "services/money.hpp"

namespace quorva::gst {

namespace {

using models::DocumentKind;
using models::EntryType;

Decimal from_cents(long long cents) { return Decimal::scaled(cents, -2); }

// The money a payment moved on its document's control account: received on an invoice, paid on a bill.
Decimal cash_of(DocumentKind kind, long long receivables_credit_cents, long long payables_debit_cents) {
  return from_cents(kind == DocumentKind::BILL ? payables_debit_cents : receivables_credit_cents);
}

// Brings in the share of the document's supplies and GST that `cash` pays (negative cash takes
// it back). Each share is the document's own proportion of the cash, rounded to the cent, so a
// mixed document is apportioned the way it was taxed.
void apply_payment(const Decimal& cash, const models::GstDocument& document,
                   const std::optional<clock::Date>& registered_from, GstTallies& tallies) {
  if (cash.is_zero()) return;
  if (registered_from && document.date < *registered_from) return;
  const Decimal total = money::to_decimal(document.total);
  if (total <= Decimal(0)) return;
  const Decimal tax = money::to_decimal(document.tax_amount);
  const Decimal standard_gross = from_cents(document.standard_cents) + tax;
  // Multiplying before dividing keeps the share exact until the one rounding.
  auto share_of = [&](const Decimal& part) { return money::money(cash * part / total); };
  const Decimal gst_share = share_of(tax);
  if (document.kind == DocumentKind::BILL) {
    tallies.standard_purchases += share_of(standard_gross) - gst_share;
    tallies.input_gst += gst_share;
  } else {
    tallies.income += cash - gst_share;
    tallies.zero_rated += share_of(from_cents(document.zero_rated_cents));
    tallies.exempt += share_of(from_cents(document.exempt_cents));
    tallies.output_gst += gst_share;
  }
}

void add_tallies(const GstTallies& part, GstTallies& tallies) {
  tallies.income += part.income;
  tallies.zero_rated += part.zero_rated;
  tallies.exempt += part.exempt;
  tallies.asset_sales += part.asset_sales;
  tallies.standard_purchases += part.standard_purchases;
  tallies.output_gst += part.output_gst;
  tallies.input_gst += part.input_gst;
  tallies.transaction_count += part.transaction_count;
}

}  // namespace

GstTallies tally_payments_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                std::optional<clock::Date> registered_from) {
  // Entries other than documents and payments count as on the invoice basis, reversals included
  // for now; settlements are already left out.
  ChartFacts chart(unit);
  const PeriodTotals ordinary =
      period_totals(unit, start, end, chart, {EntryType::INVOICE, EntryType::BILL, EntryType::PAYMENT});
  LineSums sums = ordinary.sums;
  GstTallies tallies;
  tallies.transaction_count = ordinary.entries;

  // Payments come with their documents from the derived sums: one short row each, read in parts
  // side by side, each part tallied on its own.
  std::vector<GstTallies> paid(period_parts());
  const unsigned paid_parts = models::for_each_document_payment_in_parts(
      unit, start, end, static_cast<unsigned>(paid.size()), [&](unsigned k, const models::DocumentPayment& payment) {
        const Decimal cash =
            cash_of(payment.document.kind, payment.receivables_credit_cents, payment.payables_debit_cents);
        if (cash.is_zero()) return;
        apply_payment(cash, payment.document, registered_from, paid[k]);
        ++paid[k].transaction_count;
      });
  for (unsigned k = 0; k < paid_parts; ++k) add_tallies(paid[k], tallies);

  // A reversal of a document or a payment is no supply of its own: its lines come out of the
  // totals again (a settlement is out already). A reversed payment takes back its share instead.
  std::map<long long, long long> reversed_of;  // reversal id -> the entry it cancels
  LineSums taken_out;
  for_each_entry_with_id(unit, models::reversals_of_documents_and_payments(unit, start, end), chart,
                         [&](const PeriodEntry& entry) {
                           if (!entry.reversal_of_id) return;
                           reversed_of[entry.id] = *entry.reversal_of_id;
                           if (is_gst_settlement(entry)) return;
                           taken_out.add_lines(entry);
                           --tallies.transaction_count;
                         });
  sums.subtract(taken_out);

  std::vector<long long> reversed_ids;
  for (const auto& [reversal, reversed] : reversed_of) reversed_ids.push_back(reversed);
  const std::map<long long, models::ReversedEntry> reversed = models::load_reversed_entries(unit, reversed_ids);
  std::vector<long long> document_ids;
  for (const auto& [id, entry] : reversed) {
    if (entry.entry_type == EntryType::PAYMENT && entry.source_invoice_id) {
      document_ids.push_back(*entry.source_invoice_id);
    }
  }
  const std::map<long long, models::GstDocument> documents = models::load_gst_documents(unit, document_ids);
  for (const auto& [reversal, reversed_id] : reversed_of) {
    auto original = reversed.find(reversed_id);
    if (original == reversed.end() || original->second.entry_type != EntryType::PAYMENT) continue;
    if (!original->second.source_invoice_id) continue;
    auto document = documents.find(*original->second.source_invoice_id);
    if (document == documents.end()) continue;
    const Decimal cash = cash_of(document->second.kind, original->second.receivables_credit_cents,
                                 original->second.payables_debit_cents);
    apply_payment(-cash, document->second, registered_from, tallies);
    ++tallies.transaction_count;
  }

  sums.add_to(tallies);
  return tallies;
}

}  // namespace quorva::gst
