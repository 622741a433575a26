// Storing a statement's rows as bank lines, skipping the ones already in the books.

#include <chrono>
#include <unordered_map>

#include "core/text.hpp"
#include "models/bank/bank_transaction.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/money/money.hpp"

namespace quorva::bank::statements {
namespace {

constexpr std::size_t bank_account_limit = 50;

// The amount as the fingerprint writes it: two decimals, a minus only below zero.
std::string fingerprint_amount(const Decimal& amount) {
  const Decimal cents = money::money(amount);
  return cents.is_zero() ? "0.00" : cents.to_string();
}

long long milliseconds_since_epoch() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string fingerprint(const clock::Date& date, const Decimal& amount, std::string_view description,
                        std::string_view reference) {
  const std::string text = clock::format_iso(date) + "|" + fingerprint_amount(amount) + "|" +
                           normalise(description).substr(0, 120) + "|" + normalise(reference).substr(0, 60);
  return hashing::sha256_hex(text);
}

ImportCounts import_transactions(db::UnitOfWork& unit, const std::vector<StatementLine>& rows,
                                 std::string_view bank_account, bool allow_duplicates) {
  const std::unordered_set<std::string> stored = models::stored_bank_fingerprints(unit);
  ImportCounts counts;
  counts.batch_id = milliseconds_since_epoch();
  const std::string label = text::cut_utf8(text::trim(bank_account), bank_account_limit);

  std::unordered_map<std::string, int> occurrences;  // base fingerprint -> times met in this import
  std::vector<models::BankTransaction> lines;
  lines.reserve(rows.size());
  for (const StatementLine& row : rows) {
    const std::string base = fingerprint(row.date, row.amount, row.description, row.reference);
    const int occurrence = ++occurrences[base];
    // Two identical purchases on one day are two lines; a later import finds each of them again.
    std::string line_fingerprint =
        occurrence == 1 ? base : hashing::sha256_hex(base + "|" + std::to_string(occurrence));
    if (!allow_duplicates && stored.contains(line_fingerprint)) {
      ++counts.duplicates;
      continue;
    }
    models::BankTransaction line;
    line.date = clock::format_iso(row.date);
    line.amount = money::amount(row.amount);
    line.description = row.description;
    line.reference = row.reference;
    line.bank_account = label;
    line.fingerprint = std::move(line_fingerprint);
    line.import_batch_id = counts.batch_id;
    lines.push_back(std::move(line));
  }
  models::insert_bank_transactions(unit, lines);
  unit.commit();
  counts.imported = static_cast<int>(lines.size());
  return counts;
}

}  // namespace quorva::bank::statements
