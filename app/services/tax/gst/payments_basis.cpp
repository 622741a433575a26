#include <future>
#include <map>
#include <vector>

#include "models/tax/gst_lines.hpp"
#include "services/tax/gst/bases.hpp"
#include "services/tax/gst/lines.hpp"
#include "services/tax/gst/totals.hpp"

namespace quorva::gst {

namespace {

using models::DocumentKind;
using models::EntryType;

// The money a payment moved on its document's control account, in cents: received on an invoice,
// paid on a bill.
long long cash_of(DocumentKind kind, long long receivables_credit_cents, long long payables_debit_cents) {
  return kind == DocumentKind::BILL ? payables_debit_cents : receivables_credit_cents;
}

// a * b / c rounded half away from zero, for c > 0, exactly (the product may pass 64 bits).
long long share_cents(long long a, long long b, long long c) {
  const __int128 product = static_cast<__int128>(a) * b;
  const __int128 magnitude = ((product < 0 ? -product : product) * 2 + c) / (2 * static_cast<__int128>(c));
  return static_cast<long long>(product < 0 ? -magnitude : magnitude);
}

// The payments' shares of supplies and GST, in whole cents (every share is rounded to the cent
// on its own, so cents add up exactly), and how many payments brought them in.
struct PaidCents {
  LineSums shares;
  long long payments = 0;

  void add_to(GstTallies& tallies) const {
    shares.add_to(tallies);
    tallies.transaction_count += payments;
  }
};

// Brings in the share of the document's supplies and GST that `cash_cents` pays (negative cash
// takes it back). Each share is the document's own proportion of the cash, rounded to the cent,
// so a mixed document is apportioned the way it was taxed.
void apply_payment(long long cash_cents, const models::GstDocument& document,
                   const std::optional<clock::Date>& registered_from, PaidCents& paid) {
  if (cash_cents == 0) return;
  if (registered_from && document.date < *registered_from) return;
  const long long total = document.total_cents;
  if (total <= 0) return;
  auto share_of = [&](long long part) { return share_cents(cash_cents, part, total); };
  const long long gst_share = share_of(document.tax_cents);
  if (document.kind == DocumentKind::BILL) {
    paid.shares.standard_purchases += share_of(document.standard_cents + document.tax_cents) - gst_share;
    paid.shares.input_gst += gst_share;
  } else {
    paid.shares.income += cash_cents - gst_share;
    paid.shares.zero_rated += share_of(document.zero_rated_cents);
    paid.shares.exempt += share_of(document.exempt_cents);
    paid.shares.output_gst += gst_share;
  }
}

}  // namespace

namespace {

// What the reversals of documents and payments change: their lines come out of the totals again
// (a settlement is out already), and a reversed payment takes back its share instead.
struct ReversalFindings {
  LineSums taken_out;
  long long entries_out = 0;
  PaidCents reversed_payments;
};

ReversalFindings reversals_of_documents_and_payments(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                                     ChartFacts& chart,
                                                     const std::optional<clock::Date>& registered_from) {
  ReversalFindings found;
  const std::vector<models::ReversalOfDocument> reversals =
      models::reversals_of_documents_and_payments(unit, start, end);
  std::vector<long long> reversal_ids;
  std::vector<long long> document_ids;
  for (const models::ReversalOfDocument& reversal : reversals) {
    reversal_ids.push_back(reversal.reversal_id);
    if (reversal.reversed_type == EntryType::PAYMENT && reversal.source_invoice_id) {
      document_ids.push_back(*reversal.source_invoice_id);
    }
  }
  for_each_entry_with_id(unit, reversal_ids, chart, [&](const PeriodEntry& entry) {
    if (is_gst_settlement(entry)) return;
    found.taken_out.add_lines(entry);
    ++found.entries_out;
  });

  const std::map<long long, models::GstDocument> documents = models::load_gst_documents(unit, document_ids);
  for (const models::ReversalOfDocument& reversal : reversals) {
    if (reversal.reversed_type != EntryType::PAYMENT || !reversal.source_invoice_id) continue;
    auto document = documents.find(*reversal.source_invoice_id);
    if (document == documents.end()) continue;
    const long long cash =
        cash_of(document->second.kind, reversal.receivables_credit_cents, reversal.payables_debit_cents);
    apply_payment(-cash, document->second, registered_from, found.reversed_payments);
    ++found.reversed_payments.payments;
  }
  return found;
}

// What the books say apart from the payments: every other entry as on the invoice basis, less the
// reversals of documents and payments, and the shares those reversed payments take back.
struct OtherThanPayments {
  LineSums sums;
  long long entries = 0;
  PaidCents reversed_payments;
};

OtherThanPayments other_than_payments(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                      const std::optional<clock::Date>& registered_from) {
  ChartFacts chart(unit);
  // The reversals are read beside the totals, on a connection of their own with a copy of the
  // chart, unless the unit holds writes of its own that another connection could not see.
  std::optional<ReversalFindings> reversals;
  std::future<ReversalFindings> reversals_beside;
  if (unit.has_pending_writes()) {
    reversals = reversals_of_documents_and_payments(unit, start, end, chart, registered_from);
  } else {
    reversals_beside = std::async(std::launch::async, [&unit, start, end, &registered_from, facts = chart]() mutable {
      db::UnitOfWork reader(unit.pool());
      return reversals_of_documents_and_payments(reader, start, end, facts, registered_from);
    });
  }
  // Entries other than documents and payments count as on the invoice basis, reversals included;
  // settlements are already left out.
  const PeriodTotals ordinary =
      period_totals(unit, start, end, chart, {EntryType::INVOICE, EntryType::BILL, EntryType::PAYMENT});
  if (!reversals) reversals = reversals_beside.get();

  OtherThanPayments other{ordinary.sums, ordinary.entries - reversals->entries_out, reversals->reversed_payments};
  other.sums.subtract(reversals->taken_out);
  return other;
}

}  // namespace

GstTallies tally_payments_basis(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                std::optional<clock::Date> registered_from) {
  // Payments come with their documents from the derived sums: one short row each, read in parts
  // side by side, each part tallied on its own. Everything else is read on this thread meanwhile.
  std::vector<PaidCents> paid(period_parts());
  OtherThanPayments other;
  const unsigned paid_parts = models::for_each_document_payment_in_parts(
      unit, start, end, static_cast<unsigned>(paid.size()),
      [&](unsigned k, const models::DocumentPayment& payment) {
        const long long cash =
            cash_of(payment.document.kind, payment.receivables_credit_cents, payment.payables_debit_cents);
        if (cash == 0) return;
        apply_payment(cash, payment.document, registered_from, paid[k]);
        ++paid[k].payments;
      },
      models::gst_split_from_entries, [&] { other = other_than_payments(unit, start, end, registered_from); });

  GstTallies tallies;
  tallies.transaction_count = other.entries;
  for (unsigned k = 0; k < paid_parts; ++k) paid[k].add_to(tallies);
  other.reversed_payments.add_to(tallies);
  other.sums.add_to(tallies);
  return tallies;
}

}  // namespace quorva::gst
