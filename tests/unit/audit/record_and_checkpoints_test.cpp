// The record fingerprints and checkpoints against a real SQLite file: what a leaf covers, the
// sliced read, recording checkpoints, receipts (written, read back and checked) and the log.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <cstdlib>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/audit/canonical/canonical.hpp"
#include "services/audit/checkpoints/checkpoints.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using ledger::LineInput;
using models::EntryType;
using models::JournalEntry;
using nlohmann::json;

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

class Record : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
    unit = std::make_unique<db::UnitOfWork>(*pool);
  }

  JournalEntry sale(std::string_view amount, std::string description = "Sale", clock::Date date = day(2026, 4, 2)) {
    LineInput in{.account_code = "1-1000", .debit = money::to_decimal(amount), .description = "Till"};
    LineInput out{.account_code = "4-1000", .credit = money::to_decimal(amount), .description = "Sales"};
    return ledger::post_entry(*unit, date, description, "REF-1", EntryType::MANUAL, {in, out}, "owner");
  }

  void exec(const std::string& sql) {
    unit->connection().exec(sql);
    unit->commit();
  }

  std::string root() { return merkle::root(ledger_tree::ledger_hashes(*unit)); }

  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
  std::unique_ptr<db::UnitOfWork> unit;
};

TEST(EntryRecord, IsTheCanonicalTextOfEverythingTheEntryHolds) {
  models::RecordEntry entry;
  entry.id = 7;
  entry.date = "2026-04-02";
  entry.reference = "INV-0001";
  entry.description = "Caf\xc3\xa9 \"stock\"";
  entry.entry_type = "INVOICE";
  entry.status = "VOID";  // not part of the record
  entry.created_by = "owner";
  entry.previous_hash = std::string(64, '0');
  entry.source_invoice_id = 3;
  entry.lines = {{"1-1100", "Coffee beans", 115.0, 0, 12, "GST", 0}, {"4-1000", "", 0, 100.0, 0, "", 15.0}};
  entry.line_count = 2;
  const std::string expected =
      R"({"created_by":"owner","date":"2026-04-02","description":"Caf\u00e9 \"stock\"","id":7,"lines":[)"
      R"({"account_code":"1-1100","contact_id":12,"credit":0.0,"debit":115.0,"description":"Coffee beans",)"
      R"("tax_amount":0.0,"tax_code":"GST"},{"account_code":"4-1000","contact_id":0,"credit":100.0,"debit":0.0,)"
      R"("description":"","tax_amount":15.0,"tax_code":""}],"previous_hash":")" +
      std::string(64, '0') + R"(","reference":"INV-0001","reversal_of_id":0,"source_invoice_id":3,"type":"INVOICE"})";
  std::string text;
  ledger_tree::append_record_text(text, entry);
  EXPECT_EQ(expected, text);
  EXPECT_EQ(expected, canonical::canonical(ledger_tree::entry_payload(entry)));
  EXPECT_EQ(hashing::sha256_hex(expected), ledger_tree::payload_hash(entry));
}

TEST(EntryRecord, FastAmountsAgreeWithTheCanonicalWriter) {
  models::RecordEntry entry;
  entry.line_count = 1;
  entry.lines.resize(1);
  for (double amount : {0.0, -0.0, 0.01, 0.1, 12.05, 12.5, 1200.0, -250.75, 123456789012.34, 9999999999999.99, 1e13,
                        1e16, 1e-5, 0.001, 2.675, 0.1 + 0.2, 5e-324}) {
    entry.lines[0].debit = amount;
    entry.lines[0].tax_amount = -amount;
    std::string fast;
    ledger_tree::append_record_text(fast, entry);
    EXPECT_EQ(canonical::canonical(ledger_tree::entry_payload(entry)), fast) << amount;
  }
}

TEST_F(Record, LeavesFollowTheRecordNotTheChain) {
  const JournalEntry first = sale("100.00");
  sale("250.00", "Second");
  const std::string before = root();
  const std::string first_leaf = ledger_tree::payload_hash(*models::load_entry(*unit, first.id));
  EXPECT_EQ(canonical::sha256(ledger_tree::entry_payload(*models::load_entry(*unit, first.id))), first_leaf);

  // Voiding keeps the voided entry's leaf and adds the reversal's.
  ledger::void_entry(*unit, first.id, "typo", "owner");
  const auto hashes = ledger_tree::ledger_hashes(*unit);
  ASSERT_EQ(3u, hashes.size());
  EXPECT_EQ(first_leaf, hashes[0]);
  EXPECT_NE(before, root());

  // A draft is never a leaf, and cannot be proved.
  exec(
      "INSERT INTO journal_entries (date, description, entry_type, status) VALUES ('2026-04-03', 'Draft', 'MANUAL', "
      "'DRAFT')");
  EXPECT_EQ(3u, ledger_tree::ledger_hashes(*unit).size());
  const long long draft = unit->connection().execAndGet("SELECT MAX(id) FROM journal_entries").getInt64();
  const ledger_tree::EntryProof not_found = ledger_tree::entry_proof(*unit, draft);
  EXPECT_FALSE(not_found.found);
  EXPECT_EQ(3, not_found.count);
  EXPECT_EQ(ledger_tree::NOT_FOUND_REASON, not_found.reason);

  // Changing what the chain does not cover (a tax code, a contact, a line description) moves
  // the record fingerprint and the root while the chain still verifies.
  exec("INSERT INTO contacts (name) VALUES ('Aroha')");
  for (const char* change : {"UPDATE journal_lines SET tax_code = 'ZERO' WHERE id = 1",
                             "UPDATE journal_lines SET contact_id = 1 WHERE id = 1",
                             "UPDATE journal_lines SET description = 'Till 2' WHERE id = 1"}) {
    const std::string was = root();
    exec(change);
    EXPECT_NE(was, root()) << change;
    EXPECT_TRUE(ledger::verify_hash_chain(*unit).integrity_ok) << change;
  }
  // An amount stored as an integer is still written as a double.
  exec("UPDATE journal_lines SET debit = 100 WHERE id = 1");
  std::string text;
  models::for_each_record_entry_of(
      *unit, {first.id}, [&](const models::RecordEntry& entry) { ledger_tree::append_record_text(text, entry); });
  EXPECT_NE(std::string::npos, text.find(R"("debit":100.0)")) << text;
}

TEST_F(Record, SlicedReadGivesTheSameLeavesAsOnePassEvenWithLinesOutOfOrder) {
  for (int i = 1; i <= 40; ++i) sale(std::to_string(i) + ".50", "Sale " + std::to_string(i));
  const auto one_pass = ledger_tree::leaf_hashes(*unit, 1'000'000);
  EXPECT_EQ(one_pass, ledger_tree::leaf_hashes(*unit, 1));
  // A line added to an old entry by hand is stored after newer entries' lines.
  exec("INSERT INTO journal_lines (journal_entry_id, account_code, debit, credit) VALUES (3, '1-1000', 0, 0)");
  const auto reordered = ledger_tree::leaf_hashes(*unit, 1'000'000);
  EXPECT_NE(one_pass, reordered);
  EXPECT_EQ(reordered, ledger_tree::leaf_hashes(*unit, 1));
}

TEST_F(Record, EntryProofsVerifyAgainstTheRoot) {
  for (int i = 1; i <= 5; ++i) sale(std::to_string(i * 10) + ".00");
  const std::string tree_root = root();
  for (long long id = 1; id <= 5; ++id) {
    const ledger_tree::EntryProof proof = ledger_tree::entry_proof(*unit, id);
    ASSERT_TRUE(proof.found);
    EXPECT_EQ(id - 1, proof.index);
    EXPECT_EQ(tree_root, proof.root);
    EXPECT_TRUE(merkle::verify(proof.entry_hash, proof.proof, proof.root)) << id;
  }
  const ledger_tree::LedgerTree tree = ledger_tree::ledger_tree(*unit);
  EXPECT_EQ(5, tree.count);
  EXPECT_EQ(tree_root, tree.root);
  EXPECT_EQ(4u, tree.levels.size());
  EXPECT_EQ(merkle::leaf_hash(tree.leaves[4].hash), tree.leaves[4].leaf);
}

TEST_F(Record, AnEmptyRecordHasTheEmptyRoot) {
  const ledger_tree::LedgerTree tree = ledger_tree::ledger_tree(*unit);
  EXPECT_EQ(0, tree.count);
  EXPECT_TRUE(tree.leaves.empty());
  EXPECT_TRUE(tree.levels.empty());
  EXPECT_EQ(merkle::EMPTY_ROOT, tree.root);
  EXPECT_EQ(merkle::EMPTY_ROOT, ledger_tree::ledger_root(*unit));
}

// ---- Checkpoints -------------------------------------------------------------------------

using checkpoints::IntegrityCheckpoint;

TEST_F(Record, CheckpointsLinkAndMatchTheirFingerprintsAfterReadingBack) {
  const IntegrityCheckpoint first = checkpoints::record_checkpoint(*unit, "owner", "first");
  EXPECT_EQ("", first.previous_checkpoint_hash);
  EXPECT_EQ(0, first.entries);
  EXPECT_EQ("", first.head_hash);
  EXPECT_EQ(merkle::EMPTY_ROOT, first.merkle_root);
  sale("100.00");
  const IntegrityCheckpoint second = checkpoints::record_checkpoint(*unit, "", "");
  EXPECT_EQ(first.checkpoint_hash, second.previous_checkpoint_hash);
  EXPECT_EQ("system", second.found_by);
  EXPECT_EQ(1, second.entries);
  EXPECT_EQ(root(), second.merkle_root);
  EXPECT_EQ(ledger::ledger_merkle_root(*unit), second.ledger_digest);
  EXPECT_EQ(checkpoints::fingerprint(second), second.checkpoint_hash);  // as read back from the row
  EXPECT_EQ(second.checked_at->second, checkpoints::stamp(second.checked_at).back() - '0' +
                                           10 * (checkpoints::stamp(second.checked_at).end()[-2] - '0'));

  // The stamp is made from the parsed time, so the stored text's form does not matter.
  exec("UPDATE integrity_checkpoints SET checked_at = REPLACE(checked_at, ' ', 'T') || '.000000' WHERE id = 2");
  checkpoints::LogVerification log = checkpoints::verify_checkpoints(*unit);
  EXPECT_TRUE(log.ok) << (log.problems.empty() ? "" : log.problems[0]);
  EXPECT_EQ(2, log.count);
  EXPECT_TRUE(log.witnessed);

  // More work after a checkpoint is normal: it still holds.
  sale("50.00");
  EXPECT_TRUE(checkpoints::verify_checkpoints(*unit).ok);
}

TEST_F(Record, TheLogReportsEveryAlteration) {
  sale("100.00");
  sale("200.00");
  for (int i = 0; i < 3; ++i) checkpoints::record_checkpoint(*unit, "owner", "check " + std::to_string(i));
  struct Case {
    const char* change;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"UPDATE integrity_checkpoints SET note = 'edited' WHERE id = 2",
       {"checkpoint 2 does not match its own fingerprint"}},
      {"DELETE FROM integrity_checkpoints WHERE id = 2",
       {"checkpoint 3 does not link to the one before it - the log of checks has itself been altered"}},
      {"UPDATE journal_lines SET description = 'moved' WHERE id = 1",
       {"checkpoint 1: the entries the checkpoint witnessed no longer hash to the root it recorded"}},
      {"UPDATE journal_entries SET current_hash = 'forged' WHERE id = 2",
       {"checkpoint 1: entry #2 stands where the 2th entry stood when the record was witnessed, and it is not the "
        "same entry"}},
      {"DELETE FROM journal_lines WHERE journal_entry_id = 2; DELETE FROM journal_entries WHERE id = 2",
       {"checkpoint 1: the record is shorter than it was: checkpoint #1 witnessed 2 entries and there are 1 now"}},
  };
  for (const Case& c : cases) {
    unit->connection().exec("SAVEPOINT change");
    unit->connection().exec(c.change);
    const checkpoints::LogVerification log = checkpoints::verify_checkpoints(*unit);
    EXPECT_FALSE(log.ok) << c.change;
    EXPECT_EQ(c.problems, log.problems) << c.change;
    unit->connection().exec("ROLLBACK TO change");
    unit->connection().exec("RELEASE change");
  }
  EXPECT_TRUE(checkpoints::verify_checkpoints(*unit).ok);

  // Every checkpoint's own verdict, from the same read: the first two witnessed the rewritten entry.
  sale("300.00");
  checkpoints::record_checkpoint(*unit, "owner", "after");
  exec("UPDATE journal_entries SET current_hash = 'forged' WHERE id = 3");
  std::vector<checkpoints::Verdict> each;
  const checkpoints::LogVerification log = checkpoints::verify_checkpoints(*unit, &each);
  ASSERT_EQ(4u, each.size());
  EXPECT_TRUE(each[0].ok && each[1].ok && each[2].ok);
  EXPECT_FALSE(each[3].ok);
  EXPECT_EQ(each[3].reason, checkpoints::checkpoint_still_holds(*unit, checkpoints::all_of_them(*unit)[3]).reason);
  EXPECT_EQ(std::vector<std::string>{"checkpoint 4: " + each[3].reason}, log.problems);
}

TEST_F(Record, ABrokenChainIsStillWitnessed) {
  sale("100.00");
  sale("200.00");
  exec("UPDATE journal_lines SET debit = 999 WHERE id = 1");
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "owner", "");
  EXPECT_FALSE(checkpoint.ok);
  EXPECT_EQ(1, checkpoint.broken_links);
  EXPECT_NE(std::string::npos, checkpoints::receipt_text(*unit, checkpoint).find("Result         1 broken links"));
}

TEST_F(Record, NotesLoseControlCharactersAndAreCutTo300) {
  EXPECT_EQ("line one line two tab here", checkpoints::clean_note("  line one\r\nline two\ttab\x01 here\x7f\n"));
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "o\nwner", std::string(301, 'n') + "\n");
  EXPECT_EQ(std::string(300, 'n'), checkpoint.note);
  EXPECT_EQ("o wner", checkpoint.found_by);
  EXPECT_NE(std::string::npos,
            checkpoints::receipt_text(*unit, checkpoint).find("\nNote           " + std::string(300, 'n') + "\n"));
}

TEST_F(Record, RecordedTodayComparesLocalDates) {
  const char* was = std::getenv("TZ");
  const std::string saved = was ? was : "";
  setenv("TZ", "Pacific/Auckland", 1);
  tzset();
  // 20:00 UTC on 4 March is 09:00 on 5 March in New Zealand (daylight time).
  exec("INSERT INTO integrity_checkpoints (checked_at) VALUES ('2026-03-04 20:00:00')");
  EXPECT_TRUE(checkpoints::recorded_today(*unit, day(2026, 3, 5)));
  EXPECT_FALSE(checkpoints::recorded_today(*unit, day(2026, 3, 4)));
  if (was) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(Record, TheTextReceiptHasItsTwentyLines) {
  settings::set(*unit, settings::SettingKey::company_name, "Kiwi Coffee Ltd");
  sale("100.00");
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "owner", "Year end");
  const std::string text = checkpoints::receipt_text(*unit, checkpoint);
  std::string time = checkpoints::stamp(checkpoint.checked_at);
  time[10] = ' ';
  const std::string expected =
      "Quorva integrity receipt\n"
      "------------------------\n"
      "Business       Kiwi Coffee Ltd\n"
      "Recorded       " +
      time +
      " UTC by owner\n"
      "Entries        1 (1 posted)\n"
      "Sealed packs   0\n"
      "Result         intact\n"
      "\n"
      "Head           " +
      checkpoint.head_hash +
      "\n"
      "Merkle root    " +
      checkpoint.merkle_root +
      "\n"
      "Ledger digest  " +
      checkpoint.ledger_digest +
      "\n"
      "\n"
      "Receipt        " +
      checkpoint.checkpoint_hash +
      "\n"
      "Note           Year end\n"
      "\n"
      "Keep this. If the books are ever rewritten, they will not reproduce\n"
      "the two fingerprints above, and this copy is the proof of it.\n"
      "\n"
      "To check it: open Quorva -> Audit trail -> Checkpoints -> Check a receipt,\n"
      "or run verify.py from an exported audit bundle against this file.";
  EXPECT_EQ(expected, text);

  const nlohmann::ordered_json data = checkpoints::receipt_json(*unit, checkpoint);
  std::vector<std::string> keys;
  for (const auto& member : data.items()) keys.push_back(member.key());
  EXPECT_EQ((std::vector<std::string>{"kind", "version", "product", "business", "checkpoint", "checked_at", "found_by",
                                      "entries", "posted", "head_hash", "merkle_root", "ledger_digest", "packs",
                                      "last_pack_hash", "ok", "broken_links", "note", "previous_checkpoint_hash",
                                      "checkpoint_hash"}),
            keys);
  EXPECT_EQ(checkpoints::stamp(checkpoint.checked_at) + "Z", data["checked_at"]);
}

TEST_F(Record, ReceiptsAreReadInEveryForm) {
  sale("100.00");
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "owner", "Sent to the bank");
  const std::string text = checkpoints::receipt_text(*unit, checkpoint);
  const std::string bare = checkpoints::receipt_json(*unit, checkpoint).dump(2);
  struct Case {
    const char* what;
    std::string pasted;
    bool read;
  };
  const Case cases[] = {
      {"the text receipt", text, true},
      {"the text receipt in an e-mail",
       "Hi Sam,\n\nHere is the receipt you asked for:\n\n" + text + "\n\nCheers,\nAroha", true},
      {"bare JSON", bare, true},
      {"wrapped JSON", R"({"quorva_receipt": )" + bare + "}", true},
      {"JSON in prose", "The receipt is " + bare + " as promised.", true},
      {"another kind",
       R"({"kind": "something.else", "version": 1, "checked_at": "", "entries": 1, "head_hash": "a", "merkle_root": "b"})",
       false},
      {"blank", "  \n ", false},
      {"a text receipt without a root", "Quorva integrity receipt\nEntries        1\nHead           abc\n", false},
  };
  for (const Case& c : cases) {
    const std::optional<json> parsed = checkpoints::parse_receipt(c.pasted);
    EXPECT_EQ(c.read, parsed.has_value()) << c.what;
    if (!c.read || !parsed) continue;
    EXPECT_EQ(checkpoint.head_hash, (*parsed)["head_hash"]) << c.what;
    EXPECT_EQ(checkpoint.merkle_root, (*parsed)["merkle_root"]) << c.what;
    const checkpoints::ReceiptVerdict verdict = checkpoints::verify_receipt(*unit, c.pasted);
    EXPECT_TRUE(verdict.ok) << c.what << ": " << verdict.reason;
    EXPECT_EQ(
        "The record still contains everything this receipt witnessed (1 entries). Work done since is not "
        "covered by it.",
        verdict.note);
  }
  const json from_text = *checkpoints::parse_receipt(text);
  EXPECT_EQ("text", from_text["from"]);
  EXPECT_EQ("owner", from_text["found_by"]);
  EXPECT_EQ("Sent to the bank", from_text["note"]);
  EXPECT_EQ(checkpoint.checkpoint_hash, from_text["checkpoint_hash"]);
  EXPECT_EQ("1", from_text["entries"]);
}

TEST_F(Record, AnEmptyRecordsReceiptReadsBackAndHolds) {
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "owner", "");
  const std::string text = checkpoints::receipt_text(*unit, checkpoint);
  EXPECT_NE(std::string::npos, text.find("Head           (no entries yet)"));
  EXPECT_TRUE(checkpoints::verify_receipt(*unit, text).ok);
}

TEST_F(Record, ReceiptRefusalsSayWhy) {
  sale("100.00");
  sale("200.00");
  const IntegrityCheckpoint checkpoint = checkpoints::record_checkpoint(*unit, "owner", "");
  json good = json::parse(checkpoints::receipt_json(*unit, checkpoint).dump());
  auto with = [&](const char* key, json value) {
    json changed = good;
    changed[key] = std::move(value);
    return changed.dump();
  };
  auto without = [&](std::initializer_list<const char*> keys) {
    json changed = good;
    for (const char* key : keys) changed.erase(key);
    return changed;
  };
  const std::string rewritten =
      "The receipt covers 3 entries and the record holds 2. The record is shorter than the copy you were given.";
  struct Case {
    const char* what;
    std::string pasted;
    std::string reason;
  };
  const Case cases[] = {
      {"prose", "Dear Sam, nothing to see here.", "That is not a Quorva integrity receipt."},
      {"missing members", without({"version", "merkle_root"}).dump(), "That is not a Quorva integrity receipt."},
      {"a word for a number", with("entries", "twelve"), "The receipt does not say how many entries it covers."},
      {"a negative count", with("entries", -1), "The receipt does not say how many entries it covers."},
      {"more entries than there are", with("entries", 3), rewritten},
      {"another head", with("head_hash", std::string(64, 'a')),
       "Entry #2 is where the receipt's last entry should be, and its fingerprint is different. The record has been "
       "rewritten since this receipt was issued."},
      {"another root", with("merkle_root", std::string(64, 'b')),
       "The entries the receipt covers no longer hash to the Merkle root it records. The record has been rewritten "
       "since this receipt was issued."},
      {"too large", std::string(checkpoints::MAX_RECEIPT_BYTES + 1, ' ') + good.dump(),
       std::string(checkpoints::RECEIPT_TOO_LARGE)},
  };
  for (const Case& c : cases) {
    const checkpoints::ReceiptVerdict verdict = checkpoints::verify_receipt(*unit, c.pasted);
    EXPECT_FALSE(verdict.ok) << c.what;
    EXPECT_EQ(c.reason, verdict.reason) << c.what;
  }
  // Parsed already: the missing members are named in their fixed order.
  EXPECT_EQ("The receipt is missing version, merkle_root.",
            checkpoints::verify_parsed_receipt(*unit, without({"merkle_root", "version"})).reason);
  EXPECT_EQ("That is not a Quorva integrity receipt.", checkpoints::verify_parsed_receipt(*unit, json::array()).reason);
  // Entries as text of digits, or an empty text (none covered), still read.
  EXPECT_TRUE(checkpoints::verify_receipt(*unit, with("entries", "2")).ok);
  EXPECT_TRUE(checkpoints::verify_receipt(*unit, with("entries", "")).ok);
}

}  // namespace
}  // namespace quorva
