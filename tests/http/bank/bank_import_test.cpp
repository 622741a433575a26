// Statement import over real HTTP: the sample statement, the layouts and encodings banks export,
// duplicates, rows that cannot be read, refusals and the size limit. The lines that arrive are
// read straight from the books; what the user is told is read from the flash the import sets.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "server_process.hpp"
#include "web/flash.hpp"

namespace quorva::testing {

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads in binary mode, so line endings and non-ASCII bytes are uploaded exactly as they are on
// disk. A file that cannot be opened gives an empty string rather than an error here.
std::string fixture(const std::string& name) {
  std::ifstream file(std::string(QUORVA_FIXTURES) + "/bank/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// UTF-8 text (ASCII and two-byte characters only) as UTF-16 with its byte-order mark.
std::string utf16_with_mark(const std::string& text, bool big_endian) {
  // The mark is U+FEFF written in the chosen byte order, which is how a reader tells the two
  // orders apart.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Going through unsigned char matters where char is signed: 0xC3 would otherwise widen to a
    // huge value and the comparison and shifts below would go wrong.
    unsigned unit = static_cast<unsigned char>(text[i]);
    if (unit >= 0xC0) {
      // Joins the low five bits of the lead byte to the low six of the next and steps over that
      // next byte. For é, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      unit = ((unit & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
    }
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // Two-byte UTF-8 ends at U+07FF, so one 16-bit unit holds any character and no surrogate pairs
    // arise. é is written 00 E9 in big-endian order and E9 00 in little-endian.
    out += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// The amount is kept as text with two decimals, so whole lines compare exactly with the defaulted
// equality and no floating-point tolerance is needed.
struct StoredLine {
  std::string date;
  std::string amount;
  std::string description;
  std::string reference;
  bool operator==(const StoredLine&) const = default;
};

// GoogleTest finds this through the type's namespace and uses it to print lines when a comparison
// fails; without it the failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const StoredLine& line) {
  return out << line.date << " | " << line.amount << " | " << line.description << " | " << line.reference;
}

// GoogleTest builds a new fixture for each test, so every test has its own directory and server
// process and starts from books without bank lines. Counts such as 3 and 6 below rely on that.
class BankImport : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test talks to a server that
  // did not start.
  void SetUp() override {
    server = std::make_unique<ServerProcess>(ServerOptions(temp.path / "books"));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
  }

  // The same text goes into the Content-Type header and, with two dashes in front, between the
  // parts of the body. It must not occur inside an uploaded statement, or the part would end
  // there.
  static constexpr const char* boundary = "----quorva-test-boundary-7d3a";

  // The body of a browser's file upload of the statement, with any other form fields.
  static std::string upload_body(const std::string& bytes,
                                 const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    std::string body;
    for (const auto& [name, value] : fields) {
      // The empty line ends the part's headers; what follows up to the next line break and
      // boundary is the value.
      body += std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
              value + "\r\n";
    }
    // The file is the last part. The line break before the closing boundary belongs to the
    // delimiter, so the statement arrives without an added newline and an empty string arrives as
    // an empty file.
    body += std::string("--") + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"statement.csv\"\r\n"
            "Content-Type: text/csv\r\n\r\n" +
            bytes + "\r\n--" + boundary + "--\r\n";
    return body;
  }

  // Returns the answer unchecked, for tests that must accept a dropped connection or that need the
  // flash cookie left in the browser. The others go through `import`.
  Page upload(Browser& browser, const std::string& bytes,
              const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    return browser.post_body("/bank/import", upload_body(bytes, fields),
                             std::string("multipart/form-data; boundary=") + boundary);
  }

  // Uploads and checks the answer is the redirect to the bank screen; returns the flash it set.
  web::Flash import(Browser& browser, const std::string& bytes,
                    const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    const Page answer = upload(browser, bytes, fields);
    EXPECT_EQ(answer.status, 303) << answer.body;
    EXPECT_EQ(answer.header("Location"), "/bank");
    // Decodes the cookie directly instead of following the redirect, so the message is compared as
    // plain text, before any page escapes it.
    std::optional<web::Flash> flash = web::flash::decode(browser.cookies["quorva_flash"]);
    EXPECT_TRUE(flash.has_value());
    // Removing the cookie keeps a later import in the same browser from passing on the message of
    // an earlier one.
    browser.cookies.erase("quorva_flash");
    return flash.value_or(web::Flash{"(no flash)", "none"});
  }

  // `where` is SQL joined in as it stands; the default condition is true for every row. Ordering
  // by id gives the lines in the order they were stored, which the tests compare with their order
  // in the statement.
  std::vector<StoredLine> stored_lines(const std::string& where = "1 = 1") {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    // Formatting in SQL gives the amount a fixed two decimals, so a stored -45.9 is read as
    // "-45.90".
    SQLite::Statement query(books,
                            "SELECT date, printf('%.2f', amount), description, reference FROM bank_transactions "
                            "WHERE " +
                                where + " ORDER BY id");
    std::vector<StoredLine> lines;
    while (query.executeStep()) {
      lines.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString(),
                       query.getColumn(3).getString()});
    }
    return lines;
  }

  // Gives the first column of the first row as text. The marker for no row keeps that case apart
  // from a row holding an empty string.
  std::string stored_value(const std::string& sql) {
    SQLite::Database books((temp.path / "books" / "quorva.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(books, sql);
    return query.executeStep() ? query.getColumn(0).getString() : "(nothing)";
  }

  // The server's peak resident memory so far, in bytes.
  long long peak_memory() { return static_cast<long long>(server->memory_kib("VmHWM")) * 1024; }

  // Members are destroyed in reverse order, so the server goes before the directory that holds its
  // books.
  TempDir temp;
  std::unique_ptr<ServerProcess> server;
};

// A statement file as large as an upload may be: the header, then rows from `row(i)` while they fit.
template <class Row>
std::string twenty_megabytes_of(const std::string& header, Row row) {
  // 20,971,520 - 4,096 = 20,967,424 bytes, just inside the 20 MB limit.
  const std::size_t size = 20 * 1024 * 1024 - 4096;
  std::string text = header;
  text.reserve(size);
  for (long i = 0;; ++i) {
    const std::string next = row(i);
    // The size is tested before appending, so the text never passes `size` and ends on a whole
    // row. It also means `row` is called once more than there are rows kept.
    if (text.size() + next.size() > size) return text;
    text += next;
  }
}

// Reading a statement may cost about fifteen times its size at the peak, and no more.
constexpr long long memory_per_byte = 15;

// The template's rows as the books should hold them: 24/07/2026 has become an ISO date, and the
// empty last cell an empty reference.
const std::vector<StoredLine> sample_lines = {
    {"2026-07-24", "1500.00", "Payment received for INV-001", "INV-001"},
    {"2026-07-24", "-45.90", "Office supplies - Warehouse Stationery", ""},
    {"2026-07-25", "-120.00", "Internet - One NZ", ""},
};

}  // namespace

// Sends the same bytes three times: the first import stores 3 lines, the second skips all 3, and
// the third, with duplicates allowed, brings the total to 6.
TEST_F(BankImport, TemplateDownloadsAndImportsBackOnceOnly) {
  Browser browser(server->port());
  const Page sample = browser.get("/bank/template");
  ASSERT_EQ(sample.status, 200);
  EXPECT_EQ(sample.header("Content-Type"), "text/csv; charset=utf-8");
  EXPECT_EQ(sample.header("Content-Disposition"), "attachment; filename=\"quorva-bank-template.csv\"");
  EXPECT_EQ(sample.body,
            "Date,Amount,Description,Reference\n24/07/2026,1500.00,Payment received for INV-001,INV-001\n"
            "24/07/2026,-45.90,Office supplies - Warehouse Stationery,\n25/07/2026,-120.00,Internet - One NZ,\n");

  const web::Flash first = import(browser, sample.body, {{"bank_account", "  Cheque account "}});
  EXPECT_EQ(first.message, "Imported 3 bank transactions.");
  EXPECT_EQ(first.level, "success");
  EXPECT_EQ(stored_lines(), sample_lines);
  // One value from the distinct list shows that all the lines carry the same account name, with
  // the spaces around it trimmed.
  EXPECT_EQ(stored_value("SELECT group_concat(DISTINCT bank_account) FROM bank_transactions"), "Cheque account");
  EXPECT_EQ(stored_value("SELECT COUNT(DISTINCT import_batch_id) FROM bank_transactions"), "1");
  EXPECT_EQ(stored_value("SELECT COUNT(*) FROM bank_transactions WHERE length(fingerprint) = 64"), "3");

  // No account is named this time, yet the lines still count as duplicates of those stored under
  // "Cheque account".
  const web::Flash again = import(browser, sample.body);
  EXPECT_EQ(again.message, "Imported 0 bank transactions. 3 were already in the books and were skipped.");
  EXPECT_EQ(stored_lines().size(), 3u);

  const web::Flash allowed = import(browser, sample.body, {{"allow_duplicates", "on"}});
  EXPECT_EQ(allowed.message, "Imported 3 bank transactions.");
  EXPECT_EQ(stored_lines().size(), 6u);
}

// All the layouts go into the same books one after another, so each case must look at its own
// lines alone.
TEST_F(BankImport, ReadsTheLayoutsBanksExport) {
  struct Case {
    std::string file;
    std::vector<StoredLine> lines;
  };
  const Case cases[] = {
      {"payee_memo_below_account_details.csv",
       {{"2026-07-01", "-45.90", "BP CONNECT AUCKLAND", ""},
        {"2026-07-02", "1500.00", "ACME HOLDINGS LTD", ""},
        {"2026-07-03", "-89.00", "SPARK NZ", "000123"}}},
      {"details_particulars_code.csv",
       {{"2026-07-01", "-82.15", "Countdown Ponsonby", "260701"},
        {"2026-07-02", "2300.00", "Acme Holdings Ltd", "Acme"},
        {"2026-07-03", "-35.99", "Adobe Systems", ""}}},
      {"payee_particulars_party_accounts.csv",
       {{"2026-07-01", "-65.00", "Spark NZ", "July"}, {"2026-07-02", "1200.00", "Kauri Cafe Ltd", "Kauri"}}},
      // Descriptions that begin with "In", "Out" and "Value" do not make the first row a header.
      {"no_header_row.csv",
       {{"2026-07-24", "-120.00", "Internet - One NZ", ""},
        {"2026-07-25", "-9.50", "Out of hours fee", ""},
        {"2026-07-26", "3.20", "Value added interest", ""}}},
  };
  Browser browser(server->port());
  // The highest id used so far, assuming ids run from 1 without gaps: it is 0, 3, 6 and then 8 as
  // the four files are read, and the query takes what lies above it.
  std::size_t before = 0;
  for (const Case& c : cases) {
    const web::Flash flash = import(browser, fixture(c.file));
    EXPECT_EQ(flash.level, "success") << c.file << ": " << flash.message;
    EXPECT_EQ(flash.message, "Imported " + std::to_string(c.lines.size()) + " bank transactions.") << c.file;
    EXPECT_EQ(stored_lines("id > " + std::to_string(before)), c.lines) << c.file;
    before += c.lines.size();
  }
}

TEST_F(BankImport, ReadsEveryEncoding) {
  const std::string text = "Date,Amount,Description\r\n24/07/2026,-4.50,Caf\xC3\xA9 Br\xC3\xBBl\xC3\xA9\xC3\xA9\r\n";
  const StoredLine line{"2026-07-24", "-4.50", "Caf\xC3\xA9 Br\xC3\xBBl\xC3\xA9\xC3\xA9", ""};
  struct Case {
    std::string label;
    std::string bytes;
    StoredLine line;
  };
  // The first five cases hold the same line in different bytes. In the last, 0x93 and 0x94 become
  // curly quotes, and 0x81 is kept as U+0081, stored as C2 81. The literal is split after \x81
  // because the B behind it would be read as another hex digit.
  const Case cases[] = {
      {"UTF-8", text, line},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text, line},
      {"UTF-16LE", utf16_with_mark(text, false), line},
      {"UTF-16BE", utf16_with_mark(text, true), line},
      {"Windows-1252", "Date,Amount,Description\r\n24/07/2026,-4.50,Caf\xE9 Br\xFBl\xE9\xE9\r\n", line},
      // 0x81 is undefined in Windows-1252; it must not stop the import.
      {"Windows-1252 undefined byte",
       "Date,Amount,Description\r\n25/07/2026,-1.00,A\x81"
       "B \x93Q\x94\r\n",
       {"2026-07-25", "-1.00",
        "A\xC2\x81"
        "B \xE2\x80\x9CQ\xE2\x80\x9D",
        ""}},
  };
  Browser browser(server->port());
  for (const Case& c : cases) {
    // Once decoded, the first five cases are the same line, so without this option the second
    // would be skipped as a duplicate.
    const web::Flash flash = import(browser, c.bytes, {{"allow_duplicates", "true"}});
    EXPECT_EQ(flash.message, "Imported 1 bank transaction.") << c.label;
    const std::vector<StoredLine> newest = stored_lines("id = (SELECT MAX(id) FROM bank_transactions)");
    // Fatal, because `front` on an empty vector is undefined.
    ASSERT_EQ(newest.size(), 1u) << c.label;
    EXPECT_EQ(newest.front(), c.line) << c.label;
  }
}

TEST_F(BankImport, SaysWhichRowsItSkipped) {
  Browser browser(server->port());
  const web::Flash flash = import(browser, fixture("some_rows_unreadable.csv"));
  EXPECT_EQ(flash.level, "warning");
  // Row numbers count the header as row 1, so the first line of data is row 2. A day that does not
  // exist, such as 30 February, is refused rather than moved to another date.
  EXPECT_EQ(flash.message,
            "Imported 2 bank transactions. 3 rows could not be read and were skipped (row 3: unrecognised date "
            "'30/02/2026'; row 4: unrecognised amount; row 6: unrecognised date 'Closing balance').");
  EXPECT_EQ(stored_lines(),
            (std::vector<StoredLine>{{"2026-07-24", "-12.50", "Lunch", ""}, {"2026-07-26", "40.00", "Refund", ""}}));
}

TEST_F(BankImport, RefusalsStoreNothing) {
  struct Case {
    std::string label;
    std::string bytes;
    std::string message;
  };
  // Going down the list, each file gets a little further before it is refused: no bytes, no usable
  // headers, a date but no amount, headers with no readable row, and a quote that is not closed. A
  // Balance column does not pass for an amount.
  const Case cases[] = {
      {"empty", "", "That file was empty."},
      {"not a statement", "Name,Phone\nAnna,021 555 0101\n",
       "This file does not look like a bank statement. Quorva needs a date column and an amount column, or a CSV "
       "starting with a date."},
      {"no amount column", "Date,Description,Balance\n24/07/2026,Coffee,100.00\n",
       "Could not find a date and an amount column in this file. Expected headers such as Date, Amount, "
       "Description."},
      {"no readable row", "Date,Amount\n24/07/2026,n/a\n",
       "Nothing could be read from that file (row 2: unrecognised amount)."},
      {"only a header", "Date,Amount\n", "Nothing could be read from that file (no readable rows)."},
      {"broken quoting", "Date,Amount,Description\n24/07/2026,1.00,\"open\n",
       "That file could not be read as CSV (unexpected end of data)."},
  };
  Browser browser(server->port());
  for (const Case& c : cases) {
    const web::Flash flash = import(browser, c.bytes);
    EXPECT_EQ(flash.level, "error") << c.label;
    EXPECT_EQ(flash.message, c.message) << c.label;
  }
  // Checked once after all the cases, since they share the same books and any stored line would
  // still be there.
  EXPECT_TRUE(stored_lines().empty());
}

TEST_F(BankImport, StatementsOverTwentyMegabytesAreRefusedWithAMessage) {
  std::string big = "Date,Amount,Description\n";
  const std::string row = "24/07/2026,-1.00,A line to fill the statement up with\n";
  while (big.size() <= 20 * 1024 * 1024) big += row;
  Browser browser(server->port());
  const web::Flash flash = import(browser, big);
  EXPECT_EQ(flash.level, "error");
  EXPECT_EQ(flash.message,
            "That file is larger than 20 MB. Export a shorter period from your bank and import it in parts.");

  // Beyond the server's limit for any request the body is not even read. The server answers
  // before the upload ends, so a client still sending may see its connection closed instead
  // (status 0) on a busy machine; when the answer does arrive it carries the same message.
  while (big.size() <= 33 * 1024 * 1024) big += row;
  // Uses `upload`, not `import`, because a closed connection is acceptable here and `import` would
  // fail on a status other than 303.
  const Page beyond = upload(browser, big);
  if (beyond.status != 0) {
    EXPECT_EQ(beyond.status, 303) << beyond.body;
    const std::optional<web::Flash> refused = web::flash::decode(browser.cookies["quorva_flash"]);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->message, flash.message);
  }
  EXPECT_TRUE(stored_lines().empty());
}

TEST_F(BankImport, BankTextInTheMessageIsEscapedOnThePage) {
  Browser browser(server->port());
  // One row is readable and one is not, so the import succeeds with a warning that quotes the bad
  // date. The cookie is left in the browser so that the next page shows the flash.
  const Page answer = upload(browser, "Date,Amount\n24/07/2026,1.00\n<b>x</b>,2.00\n");
  ASSERT_EQ(answer.status, 303);
  const Page page = browser.get("/accounts");  // the flash shows on whichever page comes next
  EXPECT_TRUE(contains(page.body, "unrecognised date &#39;&lt;b&gt;x&lt;/b&gt;&#39;")) << page.body.substr(0, 2000);
  EXPECT_FALSE(contains(page.body, "<b>x</b>"));
}

// Both uploads may look for duplicates before either has stored its lines. Three lines at the end
// mean that checking and storing do not interleave between requests.
TEST_F(BankImport, TwoImportsAtOnceStoreTheLinesOnce) {
  const std::string sample = Browser(server->port()).get("/bank/template").body;
  auto import_sample = [&] {
    Browser browser(server->port());
    EXPECT_EQ(upload(browser, sample).status, 303);
  };
  std::thread first(import_sample);
  std::thread second(import_sample);
  first.join();
  second.join();
  EXPECT_EQ(stored_lines(), sample_lines);
}

TEST_F(BankImport, AFileOfSeparatorsIsRefusedWithoutHoldingItManyTimesOver) {
  // One header and one line of twenty million commas, four uploads at once.
  const std::string commas =
      twenty_megabytes_of("Date,Amount,Description\n", [](long) { return std::string(4096, ','); });
  const long long before = peak_memory();
  std::vector<std::thread> uploads;
  // Sized before the threads start, so the elements do not move, and each thread writes to its own
  // element without a lock.
  std::vector<web::Flash> flashes(4);
  for (web::Flash& flash : flashes) {
    uploads.emplace_back([&] {
      Browser browser(server->port());
      flash = import(browser, commas);
    });
  }
  for (std::thread& upload : uploads) upload.join();
  for (const web::Flash& flash : flashes) {
    EXPECT_EQ(flash.level, "error");
    EXPECT_EQ(flash.message,
              "Row 2 of that file has more than 1,000 columns, which no bank statement has. Check that this is the "
              "statement exported from your bank.");
  }
  // The figure is the growth of the server's high-water mark. The allowance is fifteen times one
  // file, although four are sent: 15 x 20,963,352 bytes, about 314 MB for all of them together.
  if (memory_figures_hold) {
    EXPECT_LT(peak_memory() - before, memory_per_byte * static_cast<long long>(commas.size()));
  }
  EXPECT_TRUE(stored_lines().empty());
}

TEST_F(BankImport, ATwentyMegabyteFileOfTinyRowsIsStoredWithinTheMemoryFigure) {
  // About 1.5 million rows of a dozen bytes each, every one different.
  long rows = 0;
  const std::string tiny = twenty_megabytes_of("Date,Amount,Description\n", [&](long i) {
    // The last call is for the row that no longer fits. As numbering starts at 0, its index is the
    // number of rows kept.
    rows = i;
    // The day changes fastest, then the month, then the amount, which rises after 28 x 12 = 336
    // rows, so no two rows are alike. Row 337 is "2/1/26,1,".
    return std::to_string(1 + i % 28) + "/" + std::to_string(1 + i / 28 % 12) + "/26," + std::to_string(i / 336) +
           ",\n";
  });
  const long long before = peak_memory();
  // Storing a million and a half lines takes longer than a browser test client waits.
  httplib::Client client("127.0.0.1", server->port());
  client.set_read_timeout(900, 0);
  const httplib::Result answer =
      client.Post("/bank/import", upload_body(tiny), std::string("multipart/form-data; boundary=") + boundary);
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->status, 303);
  const std::string cookie = answer->get_header_value("Set-Cookie");
  // Takes what lies between the first "=" and the ";" after it. Without a ";" the length is far
  // too large and substr stops at the end of the text.
  const std::size_t value = cookie.find('=') + 1;
  const std::optional<web::Flash> flash = web::flash::decode(cookie.substr(value, cookie.find(';') - value));
  ASSERT_TRUE(flash.has_value()) << cookie;
  EXPECT_EQ(flash->level, "success") << flash->message;
  EXPECT_EQ(stored_value("SELECT COUNT(*) FROM bank_transactions"), std::to_string(rows));
  // As many fingerprints as rows shows that no two different lines were taken for duplicates.
  EXPECT_EQ(stored_value("SELECT COUNT(DISTINCT fingerprint) FROM bank_transactions"), std::to_string(rows));
  if (memory_figures_hold) {
    EXPECT_LT(peak_memory() - before, memory_per_byte * static_cast<long long>(tiny.size()));
  }
}

// 998 commas make 999 cells, inside the limit of 1,000 columns. About 20,988 such rows fit, which
// is nearly 21 million cells, twice the limit for a file.
TEST_F(BankImport, AFileOfManyCellsIsRefusedWithAMessage) {
  // Rows of 999 empty cells: under the columns a row may have, over the cells a statement may.
  const std::string empty_cells =
      twenty_megabytes_of("Date,Amount\n", [](long) { return std::string(998, ',') + "\n"; });
  Browser browser(server->port());
  const web::Flash flash = import(browser, empty_cells);
  EXPECT_EQ(flash.level, "error");
  EXPECT_EQ(flash.message,
            "That file has more than 10,000,000 cells, which no bank statement has. Check that this is the statement "
            "exported from your bank, or import a shorter period.");
  EXPECT_TRUE(stored_lines().empty());
}

}  // namespace quorva::testing
