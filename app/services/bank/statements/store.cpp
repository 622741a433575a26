// Storing a statement's rows as bank lines, skipping the ones already in the books.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <numeric>

#include "core/text.hpp"
#include "models/bank/bank_transaction.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/money/money.hpp"

namespace quorva::bank::statements {
namespace {

constexpr std::size_t bank_account_limit = 50;

// Lines are handed to the database this many at a time, so a long statement never exists as
// database records all at once.
constexpr std::size_t lines_per_batch = 20000;

// The amount as the fingerprint writes it: two decimals, a minus only below zero.
std::string fingerprint_amount(const Decimal& amount) {
  const Decimal cents = money::money(amount);
  return cents.is_zero() ? "0.00" : cents.to_string();
}

std::string fingerprint_text(const clock::Date& date, const Decimal& amount, std::string_view description,
                             std::string_view reference) {
  return clock::format_iso(date) + "|" + fingerprint_amount(amount) + "|" + normalise(description).substr(0, 120) +
         "|" + normalise(reference).substr(0, 60);
}

int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

using LineFingerprint = std::array<unsigned char, 32>;

LineFingerprint from_hex(const char (&hex)[64]) {
  LineFingerprint bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<unsigned char>(hex_digit(hex[2 * i]) << 4 | hex_digit(hex[2 * i + 1]));
  }
  return bytes;
}

long long milliseconds_since_epoch() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string fingerprint(const clock::Date& date, const Decimal& amount, std::string_view description,
                        std::string_view reference) {
  return hashing::sha256_hex(fingerprint_text(date, amount, description, reference));
}

std::vector<RepeatedRow> repeated_rows(const std::vector<StatementLine>& rows) {
  // Every row's base fingerprint, then the rows in order of it (file order among equals), so
  // identical rows stand side by side. Only the base fingerprints are compared, which is the
  // same as comparing what they are made of.
  hashing::Sha256 sha;
  char hex[64];
  std::vector<LineFingerprint> bases;
  bases.reserve(rows.size());
  for (const StatementLine& row : rows) {
    sha.hex_into(fingerprint_text(row.date, row.amount, row.description, row.reference), hex);
    bases.push_back(from_hex(hex));
  }
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return bases[a] != bases[b] ? bases[a] < bases[b] : a < b; });
  std::vector<RepeatedRow> repeats;
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && bases[order[end]] == bases[order[start]]) ++end;
    for (std::size_t k = 2; k <= end - start; ++k)
      repeats.push_back({order[start + k - 1], static_cast<std::uint32_t>(k)});
    start = end;
  }
  std::sort(repeats.begin(), repeats.end(), [](const RepeatedRow& a, const RepeatedRow& b) { return a.row < b.row; });
  return repeats;
}

ImportCounts store_lines(db::UnitOfWork& unit, const std::vector<StatementLine>& rows,
                         const std::vector<RepeatedRow>& repeats, std::string_view bank_account,
                         bool allow_duplicates) {
  const std::unordered_set<std::string> stored = models::stored_bank_fingerprints(unit);
  ImportCounts counts;
  counts.batch_id = milliseconds_since_epoch();
  const std::string label = text::cut_utf8(text::trim(bank_account), bank_account_limit);

  hashing::Sha256 sha;
  char hex[64];
  auto repeat = repeats.begin();
  std::vector<models::BankTransaction> batch;
  batch.reserve(std::min(rows.size(), lines_per_batch));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const StatementLine& row = rows[i];
    sha.hex_into(fingerprint_text(row.date, row.amount, row.description, row.reference), hex);
    while (repeat != repeats.end() && repeat->row < i) ++repeat;
    if (repeat != repeats.end() && repeat->row == i) {
      // Two identical purchases on one day are two lines; a later import finds each of them again.
      sha.hex_into(std::string(hex, sizeof hex) + "|" + std::to_string(repeat->occurrence), hex);
    }
    std::string line_fingerprint(hex, sizeof hex);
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
    batch.push_back(std::move(line));
    ++counts.imported;
    if (batch.size() == lines_per_batch) {
      models::insert_bank_transactions(unit, batch);
      batch.clear();
    }
  }
  models::insert_bank_transactions(unit, batch);
  unit.commit();
  return counts;
}

ImportCounts import_transactions(db::UnitOfWork& unit, const std::vector<StatementLine>& rows,
                                 std::string_view bank_account, bool allow_duplicates) {
  return store_lines(unit, rows, repeated_rows(rows), bank_account, allow_duplicates);
}

}  // namespace quorva::bank::statements
