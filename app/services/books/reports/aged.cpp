// Aged invoices and bills: what was outstanding at a date, bucketed by how late it was.

#include <future>

#include "services/books/money/money.hpp"
#include "services/books/reports/queries.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::reports {

namespace {

// The bucket of a document `days_late` days past its due date.
std::string bucket_of(long long days_late) {
  if (days_late <= 0) return "current";
  if (days_late <= 30) return "1-30";
  if (days_late <= 60) return "31-60";
  return "60+";
}

Decimal& bucket_amount(AgedBuckets& buckets, const std::string& bucket) {
  if (bucket == "current") return buckets.current;
  if (bucket == "1-30") return buckets.days_1_30;
  if (bucket == "31-60") return buckets.days_31_60;
  return buckets.days_60_plus;
}

}  // namespace

AgedDocuments aged_documents(db::UnitOfWork& unit, models::DocumentKind kind, std::optional<Date> as_at,
                             std::optional<std::size_t> keep_rows) {
  AgedDocuments report;
  report.as_at = as_at.value_or(clock::today());
  report.buckets = {money::ZERO, money::ZERO, money::ZERO, money::ZERO};
  // The running paid amount knows only today's figure, so payments are read from the ledger by date.
  // Rows come in due-date order, so most share the previous row's due date.
  std::string last_due_text;
  std::optional<clock::Date> last_due;
  std::vector<long long> contact_ids;
  queries::for_each_document_up_to(unit, kind, report.as_at, [&](const queries::DocumentRow& document) {
    const Decimal total = money::money(money::to_decimal(document.total));
    const Decimal balance = money::money(total - Decimal::scaled(document.paid_cents, -2));
    if (balance.sign() <= 0) return;
    ++report.outstanding;

    if (document.due_date != last_due_text) {
      last_due_text = document.due_date;
      last_due = clock::parse_iso_date(document.due_date);
    }
    const clock::Date due_date = last_due ? *last_due : clock::parse_iso_date(document.date).value_or(report.as_at);
    const long long days_late = clock::days_since_epoch(report.as_at) - clock::days_since_epoch(due_date);
    const std::string bucket = bucket_of(days_late);
    bucket_amount(report.buckets, bucket) += balance;
    if (keep_rows && report.rows.size() >= *keep_rows) return;

    AgedRow row;
    row.id = document.id;
    row.number = document.number;
    row.date = clock::parse_iso_date(document.date).value_or(report.as_at);
    row.due_date = due_date;
    row.total = total;
    row.balance = balance;
    row.days_overdue = days_late > 0 ? days_late : 0;
    row.bucket = bucket;
    report.rows.push_back(std::move(row));
    contact_ids.push_back(document.contact_id);
  });
  // Names only for the rows kept.
  const auto names = queries::contact_names(unit, contact_ids);
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    if (auto found = names.find(contact_ids[i]); found != names.end()) report.rows[i].contact = found->second;
  }
  AgedBuckets& buckets = report.buckets;
  report.total = money::money(buckets.current + buckets.days_1_30 + buckets.days_31_60 + buckets.days_60_plus);
  return report;
}

AgedInvoicesAndBills aged_invoices_and_bills(db::UnitOfWork& unit, Date as_at, std::optional<std::size_t> keep_rows) {
  using models::DocumentKind;
  if (unit.has_pending_writes()) {
    return {aged_documents(unit, DocumentKind::INVOICE, as_at, keep_rows),
            aged_documents(unit, DocumentKind::BILL, as_at, keep_rows)};
  }
  std::future<AgedDocuments> bills = std::async(std::launch::async, [&unit, as_at, keep_rows] {
    db::UnitOfWork reader(unit.pool());
    return aged_documents(reader, DocumentKind::BILL, as_at, keep_rows);
  });
  AgedDocuments invoices = aged_documents(unit, DocumentKind::INVOICE, as_at, keep_rows);
  return {std::move(invoices), bills.get()};
}

}  // namespace quorva::reports
