// SHA-256 helpers and the byte-exact fingerprint text of a journal entry.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/python_float.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva {
namespace {

TEST(Sha256, DigestsAsLowerCaseHex) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hashing::sha256_hex(""));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hashing::sha256_hex("abc"));
  EXPECT_EQ(std::string(64, '0'), hashing::genesis_hash);
}

TEST(FingerprintAmount, WritesPythonReprOfTheAmountRoundedToCents) {
  struct Case {
    double amount;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {115.0, "115.0"},
      {115.5, "115.5"},
      {115.25, "115.25"},
      {1200.0, "1200.0"},
      {100000.0, "100000.0"},
      {12.05, "12.05"},
      {0.1, "0.1"},
      {0.004, "0.0"},
      {0.005, "0.01"},  // 0.005 is a little above the tie
      {0.125, "0.12"},
      {0.375, "0.38"},  // exact binary ties go to the even cent
      {2.675, "2.67"},
      {1.005, "1.0"},  // just below the tie in binary
      {99.995, "100.0"},
      {1e16, "1e+16"},
      {1.5e17, "1.5e+17"},
      {123456789.99, "123456789.99"},
      {9999999999999.99, "9999999999999.99"},
      {1234567.125, "1234567.12"},
      {0.015, "0.01"},
      {5e-324, "0.0"},
      {1e300, "1e+300"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, hashing::fingerprint_amount(c.amount)) << c.amount;
}

// The short path for whole cents must write exactly what the general rounding path writes.
TEST(FingerprintAmount, ShortPathAgreesWithTheGeneralPath) {
  std::mt19937_64 random(42);
  auto general = [](double value) { return python_float_repr(hashing::round_to_cents_half_even(value)); };
  for (int i = 0; i < 200000; ++i) {
    const auto cents = static_cast<long long>(random() % 2000000000000000ULL) - 1000000000000000LL;
    const double stored = static_cast<double>(cents >> (i % 40)) / 100;  // every magnitude
    const double odd = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 60) - 50);
    for (double value : {stored, odd, -odd}) {
      if (value == 0) continue;
      ASSERT_EQ(general(value), hashing::fingerprint_amount(value)) << value;
    }
  }
}

models::JournalEntry example_entry() {
  models::JournalEntry entry;
  entry.id = 7;
  entry.date = clock::Date{std::chrono::year{2026}, std::chrono::April, std::chrono::day{2}};
  entry.reference = "INV-0007";
  entry.description = "Web design";
  entry.entry_type = models::EntryType::INVOICE;
  entry.previous_hash = std::string(hashing::genesis_hash);
  auto line = [](const char* code, double debit, double credit) {
    models::JournalLine result;
    result.account_code = code;
    result.debit = debit;
    result.credit = credit;
    return result;
  };
  entry.lines = {line("1-1100", 115.00, 0), line("4-1000", 0, 100.00), line("2-2000", 0, 15.00)};
  return entry;
}

TEST(FingerprintText, MatchesTheDocumentedExampleByteForByte) {
  const models::JournalEntry entry = example_entry();
  EXPECT_EQ(
      "7|2026-04-02|INV-0007|Web design|INVOICE|0000000000000000000000000000000000000000000000000000000000000000|"
      "1-1100:115.0:0|4-1000:0:100.0|2-2000:0:15.0",
      ledger::fingerprint_text(entry));
  EXPECT_EQ("bbdf523c22b31e4cee659e8abcb616ce42521137b53efdeab0231b69f35fb439", ledger::entry_fingerprint(entry));
}

TEST(FingerprintText, LeavesOutWhatVoidingChangesAndKeepsSeparatorsUnescaped) {
  models::JournalEntry entry = example_entry();
  const std::string before = ledger::fingerprint_text(entry);
  entry.status = models::EntryStatus::VOID;
  entry.void_reason = "Typed twice";
  entry.created_by = "owner";
  entry.lines[0].description = "changed";
  entry.lines[0].tax_code = "ZERO";
  entry.lines[0].tax_amount = 15;
  EXPECT_EQ(before, ledger::fingerprint_text(entry));

  entry.lines.clear();
  entry.reference = "";
  entry.description = "a|b:c";
  entry.previous_hash = "";
  EXPECT_EQ("7|2026-04-02||a|b:c|INVOICE||", ledger::fingerprint_text(entry)) << "no lines: the text ends with |";
}

}  // namespace
}  // namespace quorva
