// Coding suggestions against real books: the business's own history first, then the pattern bank,
// always from accounts that fit the direction of the money.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "services/bank/suggestions/suggestions.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using bank::suggestions::CodingSuggestion;
using ledger::LineInput;
using models::EntryType;

struct Expected {
  std::optional<std::string> code;
  std::string tax_code;
  std::string source;
  std::string confidence;
};

void expect_suggestion(const CodingSuggestion& got, const Expected& wanted, const std::string& label) {
  EXPECT_EQ(got.code, wanted.code) << label;
  EXPECT_EQ(got.tax_code, wanted.tax_code) << label;
  EXPECT_EQ(got.source, wanted.source) << label;
  EXPECT_EQ(got.confidence, wanted.confidence) << label;
}

Expected from_patterns(std::string code, std::string tax_code) {
  return {std::move(code), std::move(tax_code), "common descriptions", "medium"};
}
Expected from_history(std::string code, std::string tax_code) {
  return {std::move(code), std::move(tax_code), "your previous entries", "high"};
}
const Expected nothing_found{std::nullopt, "GST", "default", "none"};
// A pattern known to have no account to offer.
Expected no_account(std::string tax_code) { return {std::nullopt, std::move(tax_code), "common descriptions", "none"}; }

class CodingSuggestions : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }

  // Codes a bank line the way the bank screen does: the chosen account against the bank account.
  long long code_line(const std::string& account, std::string_view description, bool money_in = false) {
    db::UnitOfWork unit(*pool);
    const Decimal amount = money::to_decimal("10.00");
    LineInput chosen{.account_code = account, .description = std::string(description)};
    LineInput bank{.account_code = "1-1000", .description = std::string(description)};
    (money_in ? bank.debit : chosen.debit) = amount;
    (money_in ? chosen.credit : bank.credit) = amount;
    return ledger::post_entry(unit, clock::today(), description, "", EntryType::BANK, {chosen, bank}).id;
  }

  CodingSuggestion suggest(std::string_view description, bool money_in = false) {
    db::UnitOfWork unit(*pool);
    return bank::suggestions::suggest_account(unit, description, money_in);
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(CodingSuggestions, WithoutHistoryThePatternsAnswer) {
  struct Case {
    std::string description;
    bool money_in;
    Expected wanted;
  };
  const Case cases[] = {
      {"BP CONNECT AUCKLAND", false, from_patterns("6-6000", "GST")},
      {"INTEREST", false, from_patterns("6-8000", "EXEMPT")},
      {"INTEREST", true, from_patterns("4-3000", "EXEMPT")},
      {"Payment received for INV-001", true, from_patterns("4-1000", "GST")},
      {"google ads campaign", false, from_patterns("6-3100", "GST")},  // an earlier group wins
      {"AA Insurance", false, from_patterns("6-6000", "GST")},
      {"Mobile plan", false, from_patterns("6-7000", "GST")},  // "mobil" is not "mobile"
      {"MOBIL PONSONBY", false, from_patterns("6-6000", "GST")},
      {"BPAY 1234", false, nothing_found},  // whole words only
      // Payments to Inland Revenue and wages carry no GST to claim. GST paid to Inland Revenue
      // (or refunded by it) settles the GST accounts; PAYE and income tax get no account.
      {"IRD PAYE JULY", false, no_account("EXEMPT")},
      {"Inland Revenue GST", false, from_patterns("2-2000", "EXEMPT")},
      {"GST IRD 2026", false, from_patterns("2-2000", "EXEMPT")},
      {"IRD GST refund", true, from_patterns("2-2000", "EXEMPT")},
      {"IRD income tax refund", true, no_account("EXEMPT")},
      {"Provisional tax instalment", false, no_account("EXEMPT")},
      {"GST consultant", false, nothing_found},  // GST without Inland Revenue
      {"ACC LEVY 2026", false, from_patterns("6-4100", "GST")},
      {"Wages week 12", false, from_patterns("5-2000", "EXEMPT")},
      {"Subcontractor invoice", false, from_patterns("5-2000", "GST")},
      {"Rent July", true, from_patterns("4-2000", "GST")},
      {"Rent July", false, from_patterns("6-2000", "EXEMPT")},
      {"", false, nothing_found},
      {"Acme Holdings", true, nothing_found},
  };
  for (const Case& c : cases) {
    expect_suggestion(suggest(c.description, c.money_in), c.wanted, c.description + (c.money_in ? " (in)" : ""));
  }
}

TEST_F(CodingSuggestions, HistoryComesFirstOnSharedWords) {
  code_line("6-7000", "Spark mobile bill");
  expect_suggestion(suggest("SPARK NZ 0800"), from_history("6-7000", "GST"), "shared word spark");
  // Only stop words, short words and numbers: nothing to compare, so the patterns answer even
  // though an earlier line said "mobile".
  code_line("6-3000", "Mobile phone case");
  expect_suggestion(suggest("NZ MOBILE 021"), from_patterns("6-7000", "GST"), "no history words");
  // History beats a pattern for words it knows.
  code_line("6-9000", "Countdown staff lunches");
  expect_suggestion(suggest("Countdown Ponsonby"), from_history("6-9000", "GST"), "history over pattern");
}

TEST_F(CodingSuggestions, AGstPaymentToInlandRevenueIsNeverAnExpenseFromHistory) {
  code_line("6-9000", "Inland Revenue PAYE");
  expect_suggestion(suggest("INLAND REVENUE GST"), from_patterns("2-2000", "EXEMPT"), "GST beats shared words");
  expect_suggestion(suggest("INLAND REVENUE PAYE"), from_history("6-9000", "GST"), "PAYE as the business coded it");
}

TEST_F(CodingSuggestions, MostVotesWinAndTiesGoToTheNewest) {
  code_line("6-3000", "Office chairs");
  code_line("6-9000", "Office desk");
  expect_suggestion(suggest("Office stuff"), from_history("6-9000", "GST"), "tie: newest first");
  code_line("6-3000", "Office chairs again");
  expect_suggestion(suggest("Office stuff"), from_history("6-3000", "GST"), "two votes beat one");
  expect_suggestion(suggest("office chairs"), from_history("6-3000", "GST"), "two words a line");
}

TEST_F(CodingSuggestions, OnlyAccountsThatFitTheDirectionVote) {
  code_line("6-8000", "Interest charged on overdraft");
  code_line("4-1000", "Acme Holdings payment", /*money_in=*/true);
  // Money in never gets an expense account from history, money out never an income one.
  expect_suggestion(suggest("Interest on deposit", true), from_patterns("4-3000", "EXEMPT"), "interest in");
  expect_suggestion(suggest("Interest charged", false), from_history("6-8000", "EXEMPT"), "interest out");
  expect_suggestion(suggest("ACME HOLDINGS", true), from_history("4-1000", "GST"), "customer pays");
  expect_suggestion(suggest("ACME HOLDINGS", false), nothing_found, "refund to customer");
  // The bank side of every coded line never votes.
  db::UnitOfWork unit(*pool);
  EXPECT_EQ(bank::suggestions::from_history(unit, "overdraft", false), std::optional<std::string>("6-8000"));
}

TEST_F(CodingSuggestions, VoidedCodingNoLongerVotes) {
  const long long entry = code_line("6-3000", "Vodafone handset");
  {
    db::UnitOfWork unit(*pool);
    ledger::void_entry(unit, entry, "Wrong account");
  }
  expect_suggestion(suggest("VODAFONE"), from_patterns("6-7000", "GST"), "voided and reversed");
}

TEST(CodingRules, AnswerAccountAndTaxCode) {
  EXPECT_EQ(bank::suggestions::from_rules("Z ENERGY KINGSLAND", false),
            std::make_pair(std::string("6-6000"), std::string("GST")));
  EXPECT_EQ(bank::suggestions::from_rules("term deposit interest", true),
            std::make_pair(std::string("4-3000"), std::string("EXEMPT")));
  EXPECT_FALSE(bank::suggestions::from_rules("z-energy", false).has_value());  // "z energy" needs its blank
  EXPECT_FALSE(bank::suggestions::from_rules("rentals", false).has_value());
  EXPECT_TRUE(bank::suggestions::from_rules("(rent)", false).has_value());
}

}  // namespace
}  // namespace quorva
