// Aged invoices and bills: what was outstanding at a date, bucketed by how late it was.

#include "services/money.hpp"
#include "services/reports.hpp"
#include "services/reports_queries.hpp"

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
  queries::for_each_document_up_to(unit, kind, report.as_at, [&](const queries::DocumentRow& document) {
    const Decimal total = money::money(money::to_decimal(document.total));
    const Decimal balance = money::money(total - Decimal::scaled(document.paid_cents, -2));
    if (balance.sign() <= 0) return;
    ++report.outstanding;

    const clock::Date due_date =
        clock::parse_iso_date(document.due_date)
            .value_or(clock::parse_iso_date(document.date).value_or(report.as_at));
    const long long days_late = clock::days_since_epoch(report.as_at) - clock::days_since_epoch(due_date);
    const std::string bucket = bucket_of(days_late);
    bucket_amount(report.buckets, bucket) += balance;
    if (keep_rows && report.rows.size() >= *keep_rows) return;

    AgedRow row;
    row.id = document.id;
    row.date = clock::parse_iso_date(document.date).value_or(report.as_at);
    row.due_date = due_date;
    row.total = total;
    row.balance = balance;
    row.days_overdue = days_late > 0 ? days_late : 0;
    row.bucket = bucket;
    report.rows.push_back(std::move(row));
  });
  // Numbers and names only for the rows kept.
  std::vector<long long> kept;
  for (const AgedRow& row : report.rows) kept.push_back(row.id);
  const auto labels = queries::document_labels(unit, kept);
  for (AgedRow& row : report.rows) {
    if (auto found = labels.find(row.id); found != labels.end()) {
      row.number = found->second.number;
      row.contact = found->second.contact;
    }
  }
  AgedBuckets& buckets = report.buckets;
  report.total = money::money(buckets.current + buckets.days_1_30 + buckets.days_31_60 + buckets.days_60_plus);
  return report;
}

}  // namespace quorva::reports
