// The journal against a real SQLite file: posting, voiding, the hash chain and balances.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <atomic>
#include <set>
#include <thread>

#include "db/connection_pool.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LedgerError;
using ledger::LineInput;
using models::EntryStatus;
using models::EntryType;
using models::JournalEntry;

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

LineInput debit(std::string code, std::string_view amount, std::string description = "") {
  LineInput line;
  line.account_code = std::move(code);
  line.debit = money::to_decimal(amount);
  line.description = std::move(description);
  return line;
}

LineInput credit(std::string code, std::string_view amount, std::string description = "") {
  LineInput line;
  line.account_code = std::move(code);
  line.credit = money::to_decimal(amount);
  line.description = std::move(description);
  return line;
}

class Ledger : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);  // the chart, the GST codes and the journal
  }

  JournalEntry post_sale(db::UnitOfWork& unit, std::string_view amount, clock::Date date = day(2026, 4, 2),
                         std::string_view description = "Sale") {
    return ledger::post_entry(unit, date, description, "", EntryType::MANUAL,
                              {debit("1-1000", amount), credit("4-1000", amount)});
  }

  // An entry as older books may hold it: a draft, outside the record.
  long long insert_draft(db::UnitOfWork& unit, std::string_view amount) {
    JournalEntry draft;
    draft.date = day(2026, 4, 1);
    draft.description = "Draft";
    draft.status = EntryStatus::DRAFT;
    draft.id = models::insert_entry(unit, draft);
    for (auto [code, is_debit] : {std::pair{"1-1000", true}, std::pair{"4-1000", false}}) {
      models::JournalLine line;
      line.journal_entry_id = draft.id;
      line.account_code = code;
      (is_debit ? line.debit : line.credit) = money::amount(amount);
      models::insert_line(unit, line);
    }
    unit.commit();
    return draft.id;
  }

  long long count(db::UnitOfWork& unit, const std::string& sql) {
    SQLite::Statement query(unit.connection(), sql);
    query.executeStep();
    return query.getColumn(0).getInt64();
  }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST(LedgerLines, RefusesMalformedEntriesWithTheFirstProblem) {
  struct Case {
    std::vector<LineInput> lines;
    const char* message;  // nullptr: accepted
  };
  LineInput both = debit("1-1000", "10");
  both.credit = money::to_decimal("10");
  const std::vector<Case> cases = {
      {{debit("1-1000", "10")},
       "A transaction needs at least two lines - money must come from somewhere and go somewhere."},
      {{debit("1-1000", "10"), both},
       "Line 2: enter the amount in either the money in or the money out column, not both."},
      {{debit("1-1000", "-10"), credit("4-1000", "-10")},
       "Line 1: amounts cannot be negative - swap the accounts instead."},
      {{debit("1-1000", "10"), credit("4-1000", "10"), debit("6-9000", "0")}, "Line 3: enter an amount."},
      {{debit("1-1000", "1200"), credit("4-1000", "1100")}, "Money in ($1,200.00) must equal money out ($1,100.00)."},
      {{debit("1-1000", "100.004"), credit("4-1000", "100")}, nullptr},  // both round to 100.00
      {{debit("1-1000", "100"), credit("4-1000", "99.995")}, nullptr},
      {{debit("1-1000", "100"), credit("4-1000", "100"), debit("6-9000", "0.004")}, nullptr},  // not zero
  };
  for (const Case& c : cases) {
    if (c.message == nullptr) {
      EXPECT_NO_THROW(ledger::validate_lines(c.lines));
      continue;
    }
    try {
      ledger::validate_lines(c.lines);
      ADD_FAILURE() << "accepted; expected: " << c.message;
    } catch (const LedgerError& error) {
      EXPECT_STREQ(c.message, error.what());
    }
  }
}

TEST_F(Ledger, RefusesUnknownAccountsListingThemInOrder) {
  db::UnitOfWork unit(*pool);
  const std::string tail = ". Choose an account from the list - it may have been archived since this page was opened.";
  const std::vector<LineInput> lines = {debit("9-9999", "5"), credit("", "5"), credit(" 4-1000 ", "0")};
  try {
    ledger::validate_accounts(unit, lines);
    ADD_FAILURE() << "accepted";
  } catch (const LedgerError& error) {
    EXPECT_EQ("There is no account called (none), 9-9999" + tail, error.what());
  }
  try {
    ledger::validate_accounts(unit, lines, /*blank_allowed=*/true);
    ADD_FAILURE() << "accepted";
  } catch (const LedgerError& error) {
    EXPECT_EQ("There is no account called 9-9999" + tail, error.what());
  }
  unit.execute("UPDATE accounts SET is_active = 0 WHERE code = '6-4100'");
  EXPECT_NO_THROW(ledger::validate_account_codes(unit, {"6-4100", "", "1-1000"}, true)) << "archived accounts exist";

  EXPECT_THROW(ledger::post_entry(unit, day(2026, 4, 2), "x", "", EntryType::MANUAL,
                                  {debit("9-9999", "5"), credit("4-1000", "5")}),
               LedgerError);
  EXPECT_EQ(0, count(unit, "SELECT COUNT(*) FROM journal_entries")) << "a refusal writes nothing";
}

TEST_F(Ledger, PostsTheDocumentedExampleWithItsExactFingerprint) {
  db::UnitOfWork unit(*pool);
  for (int i = 0; i < 6; ++i) insert_draft(unit, "1");  // drafts take ids 1-6 but stay out of the chain

  JournalEntry entry = ledger::post_entry(
      unit, day(2026, 4, 2), " Web design ", " INV-0007 ", EntryType::INVOICE,
      {debit("1-1100", "115.00"), credit("4-1000", "100.00"), credit("2-2000", "15.00")}, "", true, 42);
  EXPECT_EQ(7, entry.id);
  EXPECT_EQ(hashing::genesis_hash, entry.previous_hash);
  EXPECT_EQ("bbdf523c22b31e4cee659e8abcb616ce42521137b53efdeab0231b69f35fb439", entry.current_hash);

  db::UnitOfWork reader(*pool);
  JournalEntry stored = *models::load_entry(reader, 7);
  EXPECT_EQ("Web design", stored.description);
  EXPECT_EQ("INV-0007", stored.reference);
  EXPECT_EQ("system", stored.created_by);
  EXPECT_EQ(EntryStatus::POSTED, stored.status);
  EXPECT_EQ(std::optional<long long>(42), stored.source_invoice_id);
  EXPECT_EQ(entry.current_hash, stored.current_hash);
  ASSERT_EQ(3u, stored.lines.size());
  EXPECT_EQ("4-1000", stored.lines[1].account_code) << "lines keep the order given";
  EXPECT_EQ("GST", stored.lines[0].tax_code);

  ledger::ChainReport report = ledger::verify_hash_chain(reader);
  EXPECT_EQ(1, report.total_entries);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(entry.current_hash, report.latest_hash);
  EXPECT_EQ(hashing::sha256_hex(entry.current_hash), ledger::ledger_merkle_root(reader));
}

TEST_F(Ledger, StoresAmountsRoundedToTheCentAndWritesThemIntoTheFingerprint) {
  struct Case {
    std::vector<LineInput> lines;
    std::vector<double> stored;  // debit or credit of each line
    const char* line_text;
  };
  const std::vector<Case> cases = {
      {{debit("1-1000", "115.5"), credit("4-1000", "115.50")}, {115.5, 115.5}, "1-1000:115.5:0|4-1000:0:115.5"},
      {{debit("1-1000", "115.25"), credit("4-1000", "115.25")}, {115.25, 115.25}, "1-1000:115.25:0|4-1000:0:115.25"},
      {{debit("1-1000", "1,200"), credit("4-1000", "$1200.00")}, {1200, 1200}, "1-1000:1200.0:0|4-1000:0:1200.0"},
      {{debit("1-1000", "100000"), credit("4-1000", "100000")},
       {100000, 100000},
       "1-1000:100000.0:0|4-1000:0:100000.0"},
      {{debit("1-1000", "100"), credit("4-1000", "99.995")}, {100, 100}, "1-1000:100.0:0|4-1000:0:100.0"},
      {{debit("1-1000", "100"), credit("4-1000", "100"), debit("6-9000", "0.004")},
       {100, 100, 0},
       "1-1000:100.0:0|4-1000:0:100.0|6-9000:0:0"},
  };
  db::UnitOfWork unit(*pool);
  for (const Case& c : cases) {
    JournalEntry posted = ledger::post_entry(unit, day(2026, 4, 2), "", "", EntryType::MANUAL, c.lines);
    JournalEntry stored = *models::load_entry(unit, posted.id);
    ASSERT_EQ(c.stored.size(), stored.lines.size());
    for (std::size_t i = 0; i < c.stored.size(); ++i) {
      EXPECT_EQ(c.stored[i], stored.lines[i].debit + stored.lines[i].credit) << c.line_text << " line " << i + 1;
    }
    const std::string text = ledger::fingerprint_text(stored);
    EXPECT_TRUE(text.ends_with(std::string("|") + c.line_text)) << text;
    EXPECT_EQ(stored.current_hash, ledger::entry_fingerprint(stored));
  }
  EXPECT_TRUE(ledger::verify_hash_chain(unit).integrity_ok);
}

TEST_F(Ledger, VoidingPostsAMirroredReversalAndKeepsTheChainWhole) {
  db::UnitOfWork unit(*pool);
  for (int i = 1; i <= 11; ++i) post_sale(unit, std::to_string(i * 10));
  JournalEntry twelve =
      ledger::post_entry(unit, day(2026, 4, 3), "", "REF-12", EntryType::MANUAL,
                         {debit("6-3000", "40", "Stamps"), debit("2-2100", "6"), credit("1-1000", "46")});
  ASSERT_EQ(12, twelve.id);

  JournalEntry reversal = ledger::void_entry(unit, 12, "  " + std::string(400, 'x'), "owner");
  EXPECT_EQ(13, reversal.id);
  EXPECT_EQ(EntryType::REVERSAL, reversal.entry_type);
  EXPECT_EQ("Reversal of #12", reversal.description);
  EXPECT_EQ("REF-12", reversal.reference);
  EXPECT_EQ("owner", reversal.created_by);
  EXPECT_EQ(std::optional<long long>(12), reversal.reversal_of_id);
  EXPECT_EQ(twelve.current_hash, reversal.previous_hash);
  ASSERT_EQ(3u, reversal.lines.size());
  EXPECT_EQ("6-3000", reversal.lines[0].account_code);
  EXPECT_EQ(40.0, reversal.lines[0].credit);
  EXPECT_EQ(0.0, reversal.lines[0].debit);
  EXPECT_EQ("Reversal: Stamps", reversal.lines[0].description);
  EXPECT_EQ("Reversal:", reversal.lines[1].description) << "neither the line nor the entry has a description";
  EXPECT_EQ(46.0, reversal.lines[2].debit);

  db::UnitOfWork reader(*pool);  // committed
  JournalEntry voided = *models::load_entry(reader, 12);
  EXPECT_EQ(EntryStatus::VOID, voided.status);
  EXPECT_EQ(std::string(300, 'x'), voided.void_reason);
  EXPECT_EQ(twelve.current_hash, voided.current_hash) << "voiding leaves the fingerprint";
  EXPECT_EQ(twelve.previous_hash, voided.previous_hash);

  try {
    ledger::void_entry(unit, 12);
    ADD_FAILURE() << "voided twice";
  } catch (const LedgerError& error) {
    EXPECT_STREQ("That entry is already void.", error.what());
  }

  // A reversal can itself be voided; the digest covers only what is still POSTED.
  JournalEntry undo = ledger::void_entry(unit, 13);
  EXPECT_EQ(std::optional<long long>(13), undo.reversal_of_id);
  db::UnitOfWork after(*pool);  // the first reader's snapshot predates this void
  ledger::ChainReport report = ledger::verify_hash_chain(after);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(14, report.total_entries);
  EXPECT_EQ(undo.current_hash, report.latest_hash);
  std::string posted;
  for (long long id = 1; id <= 14; ++id) {
    if (id == 12 || id == 13) continue;
    if (!posted.empty()) posted += "|";
    posted += models::load_entry(after, id)->current_hash;
  }
  EXPECT_EQ(hashing::sha256_hex(posted), ledger::ledger_merkle_root(after));
}

TEST_F(Ledger, VoidingADraftIsRefusedAndTheDraftStaysOutOfTheBooks) {
  db::UnitOfWork unit(*pool);
  const long long draft = insert_draft(unit, "50");
  post_sale(unit, "20");
  try {
    ledger::void_entry(unit, draft);
    ADD_FAILURE() << "a draft was voided";
  } catch (const LedgerError& error) {
    EXPECT_STREQ("This entry is a draft and was never posted, so there is nothing to void.", error.what());
  }
  unit.commit();
  EXPECT_EQ(EntryStatus::DRAFT, models::load_entry(unit, draft)->status);
  EXPECT_EQ(2, count(unit, "SELECT COUNT(*) FROM journal_entries"));
  EXPECT_EQ(money::to_decimal("20"), ledger::account_balance_map(unit).at("1-1000").balance);
  ledger::ChainReport report = ledger::verify_hash_chain(unit);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(1, report.total_entries);

  EXPECT_THROW(ledger::void_entry(unit, 999), LedgerError);
}

TEST_F(Ledger, VerificationReportsAnEditedEntryOnceWhereverTheEditShows) {
  db::UnitOfWork unit(*pool);
  std::vector<JournalEntry> entries;
  for (const char* amount : {"10", "20", "30"}) entries.push_back(post_sale(unit, amount));

  // Edited in place: the entry's own fingerprint no longer matches.
  unit.execute("UPDATE journal_lines SET debit = 25 WHERE journal_entry_id = 2 AND account_code = '1-1000'");
  ledger::ChainReport report = ledger::verify_hash_chain(unit);
  EXPECT_FALSE(report.integrity_ok);
  EXPECT_EQ(3, report.total_entries);
  EXPECT_EQ(1, report.broken_links);
  ASSERT_EQ(1u, report.details.size());
  EXPECT_EQ(2, report.details[0].id);
  EXPECT_EQ("content", report.details[0].issue);
  EXPECT_EQ("2026-04-02", report.details[0].date);
  EXPECT_EQ(entries[1].current_hash.substr(0, 16), report.details[0].stored);
  EXPECT_EQ(ledger::entry_fingerprint(*models::load_entry(unit, 2)).substr(0, 16), report.details[0].expected);
  EXPECT_EQ(entries[2].current_hash, report.latest_hash);
  unit.rollback();

  // Edited and re-fingerprinted: the break shows as a link on the next entry.
  unit.execute("UPDATE journal_entries SET description = 'Tampered' WHERE id = 2");
  JournalEntry edited = *models::load_entry(unit, 2);
  const std::string resealed = ledger::entry_fingerprint(edited);
  unit.execute("UPDATE journal_entries SET current_hash = ? WHERE id = 2", resealed);
  report = ledger::verify_hash_chain(unit);
  ASSERT_EQ(1u, report.details.size());
  EXPECT_EQ(3, report.details[0].id);
  EXPECT_EQ("link", report.details[0].issue);
  EXPECT_EQ(resealed.substr(0, 16), report.details[0].expected);
  EXPECT_EQ(entries[1].current_hash.substr(0, 16), report.details[0].stored);

  const nlohmann::json record = ledger::chain_report_record(report);
  EXPECT_EQ(1, record["broken_links"]);
  EXPECT_EQ("link", record["details"][0]["issue"]);
}

// Large journals are checked in slices side by side; whatever the damage, and wherever it falls
// against the slice boundaries, the report must be the one a single pass gives.
TEST_F(Ledger, SlicedCheckReportsExactlyWhatOnePassReports) {
  db::UnitOfWork unit(*pool);
  for (int i = 1; i <= 40; ++i) {
    const JournalEntry sale = post_sale(unit, std::to_string(i) + ".15");
    if (i % 9 == 0) ledger::void_entry(unit, sale.id, "Entered twice", "owner");
    if (i == 20) insert_draft(unit, "5");  // a draft in the middle, outside the record
  }
  unit.commit();
  const long long last = count(unit, "SELECT MAX(id) FROM journal_entries");
  const long long middle = last / 2;  // the boundary of two slices

  struct Damage {
    const char* what;
    std::string sql;
  };
  const std::vector<Damage> damages = {
      {"healthy books", ""},
      {"a line edited in the first slice",
       "UPDATE journal_lines SET debit = 99 WHERE journal_entry_id = 5 AND debit > 0"},
      {"the last entry of a slice resealed", "UPDATE journal_entries SET description = 'Tampered', current_hash = '" +
                                                 std::string(64, 'a') + "' WHERE id = " + std::to_string(middle)},
      {"an entry without a stored fingerprint",
       "UPDATE journal_entries SET current_hash = NULL WHERE id = " + std::to_string(middle + 3)},
      {"a line stored out of entry order",
       "INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit) VALUES (7, '6-9000', 1, 0)"},
  };
  for (const Damage& damage : damages) {
    if (!damage.sql.empty()) {
      unit.execute(damage.sql);
      unit.commit();
    }
    const auto one_pass = ledger::chain_report_record(ledger::verify_hash_chain(unit, 1LL << 60));
    const auto sliced = ledger::chain_report_record(ledger::verify_hash_chain(unit, 1));
    EXPECT_EQ(one_pass, sliced) << damage.what;
    EXPECT_EQ(last - 1, one_pass["total_entries"]) << damage.what;  // the draft is not counted
  }
}

TEST_F(Ledger, ManyEntriesPostedOneUnitEachStillVerify) {
  // As the screens post: a unit per entry, so the kept statements of the posting path are reused
  // on the same few connections, with refusals raised by those statements in between.
  const std::vector<LineInput> document_lines = {debit("1-1000", "10"), credit("4-1000", "10")};
  long long in_record = 0;
  for (int i = 1; i <= 300; ++i) {
    db::UnitOfWork unit(*pool);
    write_lock::Guard guard(unit);
    const JournalEntry sale = post_sale(unit, std::to_string(i) + ".05");
    ++in_record;
    if (i % 25 == 0) {
      ledger::void_entry(unit, sale.id, "Entered twice", "owner");
      ++in_record;
    }
    if (i % 50 == 0) {
      // The second entry for one document is refused by the journal's own index, mid-insert.
      ledger::post_entry(unit, day(2026, 4, 2), "Invoice", "", EntryType::INVOICE, document_lines, "system", true, i);
      ++in_record;
      EXPECT_THROW(ledger::post_entry(unit, day(2026, 4, 2), "Again", "", EntryType::INVOICE, document_lines, "system",
                                      false, i),
                   SQLite::Exception);
      unit.rollback();
    }
  }
  db::UnitOfWork unit(*pool);
  const ledger::ChainReport report = ledger::verify_hash_chain(unit, 1LL << 60);
  EXPECT_TRUE(report.integrity_ok) << ledger::chain_report_record(report).dump();
  EXPECT_EQ(in_record, report.total_entries);
  EXPECT_EQ(ledger::chain_report_record(report), ledger::chain_report_record(ledger::verify_hash_chain(unit, 1)));
  EXPECT_EQ(in_record * 2, count(unit, "SELECT COUNT(*) FROM journal_lines"));
}

TEST_F(Ledger, EmptyBooksVerifyFromTheGenesisValue) {
  db::UnitOfWork unit(*pool);
  ledger::ChainReport report = ledger::verify_hash_chain(unit);
  EXPECT_EQ(0, report.total_entries);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(hashing::genesis_hash, report.latest_hash);
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", ledger::ledger_merkle_root(unit));
  std::vector<ledger::AccountBalance> balances = ledger::account_balances(unit);
  EXPECT_EQ(35u, balances.size());
  for (const ledger::AccountBalance& balance : balances) EXPECT_TRUE(balance.balance.is_zero()) << balance.code;
}

TEST_F(Ledger, BalancesSumThePeriodAndCancelVoidedEntries) {
  db::UnitOfWork unit(*pool);
  JournalEntry sale = ledger::post_entry(unit, day(2026, 4, 2), "Web design", "INV-0007", EntryType::INVOICE,
                                         {debit("1-1100", "115"), credit("4-1000", "100"), credit("2-2000", "15")});
  ledger::void_entry(unit, sale.id);
  ledger::post_entry(unit, day(2026, 5, 10), "Rent", "", EntryType::MANUAL,
                     {debit("6-2000", "500"), credit("2-1000", "500")});
  insert_draft(unit, "999");
  unit.execute("UPDATE accounts SET is_active = 0 WHERE code IN ('6-4100', '6-4000')");
  unit.commit();
  ledger::post_entry(unit, day(2026, 5, 11), "Levy", "", EntryType::MANUAL,
                     {debit("6-4100", "0.10"), debit("6-4100", "0.20"), credit("1-1000", "0.30")});

  auto april = ledger::account_balance_map(unit, day(2026, 4, 1), day(2026, 4, 30));
  EXPECT_EQ(money::to_decimal("115"), april.at("1-1100").debits);
  EXPECT_EQ(money::to_decimal("115"), april.at("1-1100").credits);
  for (const char* code : {"1-1100", "4-1000", "2-2000", "6-2000", "1-1000"}) {
    EXPECT_TRUE(april.at(code).balance.is_zero()) << code << " has no movement in April";
  }
  EXPECT_FALSE(april.contains("6-4100")) << "archived, and no lines in April";

  std::vector<ledger::AccountBalance> all = ledger::account_balances(unit);
  auto whole = ledger::account_balance_map(unit);
  EXPECT_EQ(money::to_decimal("-500.00"), whole.at("2-1000").balance) << "a liability is negative";
  EXPECT_EQ(money::to_decimal("500"), whole.at("6-2000").balance);
  EXPECT_EQ("EXPENSE", whole.at("6-2000").type);
  EXPECT_EQ("EXEMPT", whole.at("6-2000").gst_code);
  EXPECT_EQ("Rent", whole.at("6-2000").name);
  EXPECT_EQ(money::to_decimal("0.30"), whole.at("6-4100").balance) << "archived, with lines";
  EXPECT_EQ(money::to_decimal("-0.30"), whole.at("1-1000").balance) << "the draft's 999 never counts";
  EXPECT_FALSE(whole.contains("6-4000"));
  EXPECT_TRUE(ledger::account_balance_map(unit, {}, {}, /*active_only=*/false).contains("6-4000"));
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].code, all[i].code);

  auto may_tenth = ledger::account_balance_map(unit, day(2026, 5, 10), day(2026, 5, 10));
  EXPECT_EQ(money::to_decimal("500"), may_tenth.at("6-2000").debits) << "both ends of the period are included";
  EXPECT_TRUE(may_tenth.at("1-1000").credits.is_zero());
}

TEST_F(Ledger, UniqueIndexesRefuseADoubleDocumentOrReversal) {
  db::UnitOfWork unit(*pool);
  const std::vector<LineInput> lines = {debit("1-1100", "10"), credit("4-1000", "10")};
  ledger::post_entry(unit, day(2026, 4, 2), "Invoice", "", EntryType::INVOICE, lines, "system", true, 5);
  EXPECT_THROW(ledger::post_entry(unit, day(2026, 4, 2), "Again", "", EntryType::BILL, lines, "system", true, 5),
               SQLite::Exception);
  unit.rollback();
  EXPECT_NO_THROW(ledger::post_entry(unit, day(2026, 4, 2), "Paid", "", EntryType::PAYMENT, lines, "system", true, 5));

  ledger::void_entry(unit, 1);
  EXPECT_THROW(ledger::post_entry(unit, day(2026, 4, 2), "Second reversal", "", EntryType::REVERSAL, lines, "system",
                                  true, std::nullopt, 1),
               SQLite::Exception);
}

TEST_F(Ledger, GuardIndexesSkipOlderBooksThatAlreadyBreakThem) {
  db::UnitOfWork unit(*pool);
  unit.execute("DROP INDEX ux_journal_invoice_document");
  unit.execute("DROP INDEX ux_journal_reversal");
  const std::vector<LineInput> lines = {debit("1-1100", "10"), credit("4-1000", "10")};
  ledger::post_entry(unit, day(2026, 4, 2), "Invoice", "", EntryType::INVOICE, lines, "system", false, 5);
  ledger::post_entry(unit, day(2026, 4, 2), "Twice", "", EntryType::INVOICE, lines, "system", false, 5);
  EXPECT_NO_THROW(models::create_journal_guard_indexes(unit));
  unit.commit();
  EXPECT_EQ(0, count(unit, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ux_journal_invoice_document'"));
  EXPECT_EQ(1, count(unit, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ux_journal_reversal'"));
  EXPECT_EQ(2, count(unit, "SELECT COUNT(*) FROM journal_entries")) << "history is never deleted";
}

TEST_F(Ledger, ConcurrentPostingAndVoidingKeepsOneUnbrokenChain) {
  constexpr int threads = 4;
  constexpr int posts_per_thread = 12;
  std::vector<std::vector<long long>> posted(threads);
  std::atomic<int> failures = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      try {
        for (int i = 0; i < posts_per_thread; ++i) {
          write_lock::Guard guard;  // taken before the unit's first read, released after its commit
          db::UnitOfWork unit(*pool);
          if (i % 3 == 2) {
            posted[t].push_back(ledger::void_entry(unit, posted[t][i - 2]).id);
          } else {
            posted[t].push_back(post_sale(unit, std::to_string(t * 100 + i + 1)).id);
          }
        }
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  ASSERT_EQ(0, failures);

  db::UnitOfWork unit(*pool);
  const long long expected = threads * posts_per_thread;
  EXPECT_EQ(expected, count(unit, "SELECT COUNT(*) FROM journal_entries"));
  EXPECT_EQ(expected, count(unit, "SELECT COUNT(DISTINCT previous_hash) FROM journal_entries"))
      << "no two entries share a predecessor";
  std::set<long long> ids;
  for (const auto& list : posted) ids.insert(list.begin(), list.end());
  EXPECT_EQ(static_cast<std::size_t>(expected), ids.size()) << "every posting got its own entry";
  EXPECT_EQ(threads * posts_per_thread / 3, count(unit, "SELECT COUNT(*) FROM journal_entries WHERE status = 'VOID'"));
  ledger::ChainReport report = ledger::verify_hash_chain(unit);
  EXPECT_TRUE(report.integrity_ok);
  EXPECT_EQ(expected, report.total_entries);
}

}  // namespace
}  // namespace quorva
