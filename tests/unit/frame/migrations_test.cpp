// The upgrade at every start, on books built as earlier versions left them: the fixtures are
// plain SQL scripts (tests/fixtures/upgrade/), one per older shape, run into a new file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/decimal.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

Decimal dollars(std::string_view text) { return *Decimal::from_string(text); }

std::string read_script(const std::string& name) {
  std::ifstream in(std::string(QUORVA_FIXTURES) + "/upgrade/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Upgrade : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder.path / "quorva.db"; }

  // Builds the books from the fixture scripts, then adds `extra` SQL.
  void build(const std::string& shape, const std::string& extra = "") {
    SQLite::Database database(file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(read_script(shape + "_tables.sql"));
    database.exec(read_script(shape + "_rows.sql"));
    if (!extra.empty()) database.exec(extra);
  }

  void upgrade() {
    db::ConnectionPool pool("sqlite:///" + file().string());
    migrations::run_migrations(pool);
  }

  std::string text(const std::string& sql) {
    SQLite::Database database(file().string(), SQLite::OPEN_READONLY);
    return database.execAndGet(sql).getString();
  }
  long long number(const std::string& sql) {
    SQLite::Database database(file().string(), SQLite::OPEN_READONLY);
    return database.execAndGet(sql).getInt64();
  }

  // Every schema object and every row, each value quoted by SQLite itself: equal dumps are equal books.
  std::string dump() {
    SQLite::Database database(file().string(), SQLite::OPEN_READONLY);
    std::string out;
    SQLite::Statement objects(database, "SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
    std::vector<std::string> tables;
    while (objects.executeStep()) {
      out += objects.getColumn(0).getString() + " " + objects.getColumn(1).getString() + ": " +
             objects.getColumn(2).getString() + "\n";
      if (objects.getColumn(0).getString() == "table") tables.push_back(objects.getColumn(1).getString());
    }
    for (const std::string& table : tables) {
      std::string columns;
      SQLite::Statement info(database, "SELECT name FROM pragma_table_info(?)");
      info.bind(1, table);
      while (info.executeStep()) {
        if (!columns.empty()) columns += " || ',' || ";
        columns += "quote(\"" + info.getColumn(0).getString() + "\")";
      }
      SQLite::Statement rows(database, "SELECT " + columns + " FROM \"" + table + "\" ORDER BY 1");
      while (rows.executeStep()) out += table + ": " + rows.getColumn(0).getString() + "\n";
    }
    return out;
  }

  ledger::ChainReport chain() {
    db::ConnectionPool pool("sqlite:///" + file().string());
    db::UnitOfWork unit(pool);
    return ledger::verify_hash_chain(unit);
  }

  testing::TempFolder folder;
};

TEST_F(Upgrade, NewBooksGetEverythingAndNoDataStepRuns) {
  upgrade();
  EXPECT_EQ(35, number("SELECT COUNT(*) FROM accounts"));
  EXPECT_EQ(4, number("SELECT COUNT(*) FROM tax_codes"));
  EXPECT_EQ(43, number("SELECT COUNT(*) FROM app_settings"));
  EXPECT_EQ("3", text("SELECT value FROM app_settings WHERE key = 'schema_version'"));
  EXPECT_EQ(3, number("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('ux_journal_invoice_document', 'ux_journal_reversal', 'ux_gst_period_range')"));
  const std::string first = dump();
  upgrade();
  EXPECT_EQ(first, dump()) << "a second start changes nothing";
}

TEST_F(Upgrade, FirstVersionBooksAreBroughtUpToDate) {
  build("version1");
  upgrade();

  for (const migrations::AddedColumn& column : migrations::added_columns()) {
    if (number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + column.table + "'") == 0) {
      continue;  // a table these books never had is made whole from its definition
    }
    EXPECT_EQ(1, number("SELECT COUNT(*) FROM pragma_table_info('" + column.table + "') WHERE name = '" +
                        column.column + "'"))
        << column.table << "." << column.column;
  }
  EXPECT_EQ("New Zealand", text("SELECT country FROM contacts WHERE id = 1")) << "added with its default";

  const std::vector<std::pair<std::string, std::string>> names = {
      {"1-1000", "Business Bank Account"},
      {"1-1100", "Money Owed to You (Debtors)"},
      {"2-1000", "What We Owe Suppliers"},  // the user's own name stays
      {"4-1000", "Sales & Services"},
      {"6-2000", "Rent"}};
  for (const auto& [code, name] : names) {
    EXPECT_EQ(name, text("SELECT name FROM accounts WHERE code = '" + code + "'")) << code;
  }
  EXPECT_EQ(35, number("SELECT COUNT(*) FROM accounts")) << "the rest of the chart seeded";
  EXPECT_EQ("EXEMPT", text("SELECT gst_code FROM accounts WHERE code = '1-1000'"));
  EXPECT_EQ("ZERO", text("SELECT gst_code FROM accounts WHERE code = '1-1100'")) << "the user's ZERO stays";
  EXPECT_EQ("EXEMPT", text("SELECT gst_code FROM accounts WHERE code = '2-1000'"));

  // Documents 1 to 6 of the fixture: the posting entry decides where there is one.
  const std::vector<std::string> kinds = {"INVOICE", "BILL", "BILL", "INVOICE", "BILL", "INVOICE"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(kinds[i], text("SELECT kind FROM invoices WHERE id = " + std::to_string(i + 1))) << "document " << i + 1;
  }

  EXPECT_EQ(bank::statements::fingerprint(day(2024, 5, 10), dollars("115"), "A TANE  INV-0001", "INV-0001"),
            text("SELECT fingerprint FROM bank_transactions WHERE id = 1"));
  EXPECT_EQ(bank::statements::fingerprint(day(2024, 5, 11), dollars("-1000"), "Rent, May", ""),
            text("SELECT fingerprint FROM bank_transactions WHERE id = 2"))
      << "a missing reference counts as empty";

  const ledger::ChainReport report = chain();
  EXPECT_TRUE(report.integrity_ok) << "the chain of the first fingerprint text is re-sealed once";
  EXPECT_EQ(5, report.total_entries);
  EXPECT_EQ("", text("SELECT current_hash FROM journal_entries WHERE id = 5")) << "a draft is not in the chain";
  EXPECT_EQ("3", text("SELECT value FROM app_settings WHERE key = 'schema_version'"));

  const std::string first = dump();
  upgrade();
  EXPECT_EQ(first, dump()) << "a second start changes nothing";
}

TEST_F(Upgrade, DuplicateRowsKeepTheirRowsAndOnlyThatIndexIsLeftOut) {
  build("version2");
  const std::string hashes_before = text("SELECT group_concat(current_hash, ',') FROM journal_entries");
  upgrade();
  EXPECT_EQ(2, number("SELECT COUNT(*) FROM journal_entries WHERE source_invoice_id = 1")) << "history is kept";
  EXPECT_EQ(0, number("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ux_journal_invoice_document'"));
  EXPECT_EQ(2,
            number("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ux_journal_reversal', 'ux_gst_period_range')"));
  EXPECT_EQ("EXEMPT", text("SELECT gst_code FROM accounts WHERE code = '1-1000'"));
  EXPECT_EQ("EXEMPT", text("SELECT gst_code FROM accounts WHERE code = '1-1100'"));
  EXPECT_EQ(64, number("SELECT length(fingerprint) FROM bank_transactions WHERE id = 1"));
  EXPECT_EQ(hashes_before, text("SELECT group_concat(current_hash, ',') FROM journal_entries"))
      << "books of the second version are never re-sealed";
  EXPECT_EQ("3", text("SELECT value FROM app_settings WHERE key = 'schema_version'"));

  const std::string first = dump();
  upgrade();
  EXPECT_EQ(first, dump());
}

TEST_F(Upgrade, TodaysBooksWithALoweredVersionKeepTheirTamperedChain) {
  upgrade();
  {
    db::ConnectionPool pool("sqlite:///" + file().string());
    db::UnitOfWork unit(pool);
    for (int n = 1; n <= 3; ++n) {
      ledger::post_entry(
          unit, day(2026, 4, static_cast<unsigned>(n)), "Rent", "", models::EntryType::MANUAL,
          {{.account_code = "6-2000", .debit = dollars("100")}, {.account_code = "1-1000", .credit = dollars("100")}});
    }
    unit.execute("UPDATE journal_entries SET description = 'Rent, less' WHERE id = 2");
    settings::set(unit, settings::SettingKey::schema_version, "1");
  }
  const std::string hashes_before =
      text("SELECT group_concat(previous_hash || current_hash, ',') FROM journal_entries");
  upgrade();
  EXPECT_FALSE(chain().integrity_ok) << "the edit still shows";
  EXPECT_EQ(hashes_before, text("SELECT group_concat(previous_hash || current_hash, ',') FROM journal_entries"));
  EXPECT_EQ("3", text("SELECT value FROM app_settings WHERE key = 'schema_version'"));
}

TEST_F(Upgrade, BooksOpenedFromAFileAreNeverReSealed) {
  const std::vector<std::string> markers = {
      "INSERT INTO app_settings VALUES ('training_kind', 'imported', '2024-05-01 09:00:00.000000')",
      "INSERT INTO app_settings VALUES ('training_kind', 'practice', '2024-05-01 09:00:00.000000')",
      // written before the kind existed: the slug alone says practice
      "INSERT INTO app_settings VALUES ('training_profile', 'cafe', '2024-05-01 09:00:00.000000')"};
  for (const std::string& marker : markers) {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file().string() + suffix);
    build("version1", marker);
    upgrade();
    EXPECT_EQ("1111111111111111111111111111111111111111111111111111111111111111",
              text("SELECT current_hash FROM journal_entries WHERE id = 1"))
        << marker;
    EXPECT_EQ("BILL", text("SELECT kind FROM invoices WHERE id = 2")) << "the other steps still run";
  }
}

}  // namespace
}  // namespace quorva
