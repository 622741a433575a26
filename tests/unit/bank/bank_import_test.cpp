// Reading bank statements: encodings, separators, dates, amounts, the header row, the layouts New
// Zealand banks export, fingerprints, and storing lines against a real SQLite file.

#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include "db/connection_pool.hpp"
#include "services/bank/statements/reading.hpp"
#include "services/bank/statements/statements.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using namespace bank::statements;

// Follows a bank statement from raw bytes to stored rows. Bytes are decoded to UTF-8, a separator
// is picked, the text is split into rows, and parse_csv turns those into dated amounts plus notes
// on the rows it skipped; import_transactions then stores the lines and describe_import words the
// outcome. Many tests are tables of input and expected output run in a loop, with the input or a
// label as the failure message. The storing tests share a migrated SQLite file within one test,
// and there the order of imports matters, because later ones are compared with rows already
// stored.
std::string iso(const std::optional<clock::Date>& date) { return date ? clock::format_iso(*date) : "none"; }
// Keeps the scale the amount was read with: 45.90 gives "45.90" and 12 gives "12", so the tables
// check trailing zeros too.
std::string text_of(const std::optional<Decimal>& amount) { return amount ? amount->to_string() : "none"; }

clock::Date day(int y, unsigned m, unsigned d) {
  return clock::Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// ---- Encodings ------------------------------------------------------------------------------

TEST(BankImportDecode, EveryEncodingEndsAsUtf8Text) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Texts with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. Literals are split after some escapes because a hex escape takes in following
  // hex digits, such as the D of Date. The surrogate pair D83D DE00 gives 10000 + F400 + 200 =
  // 1F600 in hex, which is the four-byte UTF-8 text expected. Bytes that are not valid UTF-8 and
  // carry no mark are read as Windows-1252, so C0 AF becomes two characters, not a slash.
  const Case cases[] = {
      {"Date,Amount\n", "Date,Amount\n"},
      {"\xEF\xBB\xBF"
       "Date,Amount\n",
       "Date,Amount\n"},               // UTF-8 mark dropped
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},  // valid UTF-8 kept
      {std::string("\xFF\xFE"
                   "D\0a\0t\0e\0",
                   10),
       "Date"},                                                          // UTF-16LE
      {std::string("\xFE\xFF\0D\0a\0t\0e", 10), "Date"},                 // UTF-16BE
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::string("\xFF\xFE\x00\xD8"
                   "A",
                   5),
       "\xEF\xBF\xBD\xEF\xBF\xBD"},  // lone surrogate, odd byte
      {"Caf\xE9", "Caf\xC3\xA9"},    // Windows-1252 é
      {"O\x92"
       "Brien \x80"
       "5",
       "O\xE2\x80\x99"
       "Brien \xE2\x82\xAC"
       "5"},  // ’ and €
      {"A\x81\x8D\x8F\x90\x9D"
       "B",
       "A\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"
       "B"},                                 // undefined bytes
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},      // overlong UTF-8 is not UTF-8
      {"\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},  // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes), c.text) << c.bytes;
    // The result can be longer than the input: Café grows from four Windows-1252 bytes to five in
    // UTF-8. Reused storage must not be overwritten before it has been read.
    EXPECT_EQ(decode(std::string(c.bytes)), c.text) << c.bytes;  // reusing the bytes' storage
  }
}

// ---- Separators and CSV -----------------------------------------------------------------------

TEST(BankImportCsv, SniffsTheSeparator) {
  struct Case {
    std::string text;
    char separator;
  };
  // Several rows carry a rival separator inside a cell, such as the comma in 1,000.00 in the
  // tabbed file or in "A, B" between semicolons. A file without a header is still recognised, and
  // text with no separator at all falls back to the comma.
  const Case cases[] = {
      {"Date,Amount,Description\n24/07/2026,1.00,A\n", ','},
      {"Date;Amount;Description\n24/07/2026;1.00;A, B\n", ';'},
      {"Date\tAmount\tDescription\n24/07/2026\t1,000.00\tA\n", '\t'},
      {"Date|Amount|Description\n24/07/2026|1.00|A\n", '|'},
      {"24/07/2026|1.00|A\n25/07/2026|2.00|B\n", '|'},
      {"just words\n", ','},
      // Account details with semicolons above a comma-separated table.
      {"Bank 12; Branch 3456; Account 0123456-50\nFrom date 20260701\nTo date 20260731\n"
       "Avail Bal : 1234.56; as of 20260801\nLedger Balance : 1234.56; as of 20260801\n"
       "Date,Unique Id,Tran Type,Cheque Number,Payee,Memo,Amount\n",
       ','},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_delimiter(c.text), c.separator) << c.text;
}

TEST(BankImportCsv, ReadsQuotedFieldsAndLineEnds) {
  // Five rows go in and three come out, because " , " and ",," hold nothing but blanks and are
  // dropped. Rows end at CR LF, at a lone CR or at a lone LF, while the LF inside quotes stays
  // part of its cell.
  const auto rows = read_csv_rows("a,\"b, c\",\"say \"\"hi\"\"\"\r\n , \r\n\"two\nlines\",x\r\"y\" ,z\n,,\n", ',');
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (CsvRow{"a", "b, c", "say \"hi\""}));
  EXPECT_EQ(rows[1], (CsvRow{"two\nlines", "x"}));
  // A blank after the closing quote is kept in the cell, unlike blanks before the opening quote,
  // which are dropped in the last check.
  EXPECT_EQ(rows[2], (CsvRow{"y ", "z"}));
  EXPECT_EQ(read_csv_rows("a, \"b\"", ',').front(), (CsvRow{"a", "b"}));  // blanks before a quote
}

TEST(BankImportCsv, RefusesWhatIsNotCsv) {
  // Three kinds of text are refused: a zero byte (length 7 carries the string up to and including
  // it), a quote that is never closed, and a properly quoted cell of 140,000 characters, which is
  // simply too long.
  const std::string refusals[] = {std::string("a,b\n1,\0\n", 7), "a,\"open\n1,2\n",
                                  "a,\"" + std::string(140000, 'x') + "\"\n"};
  for (const std::string& text : refusals) {
    try {
      read_csv_rows(text, ',');
      ADD_FAILURE() << "accepted " << text.substr(0, 20);
    } catch (const ImportError_& error) {
      // rfind with position 0 is a starts-with test, so the reason inside the brackets may differ
      // from case to case.
      EXPECT_EQ(std::string(error.what()).rfind("That file could not be read as CSV (", 0), 0u) << error.what();
    }
  }
}

TEST(BankImportCsv, RowsOfTooManyColumnsAndFilesOfTooManyCellsAreRefused) {
  const auto message_of = [](const std::string& text) {
    try {
      read_csv_rows(text, ',');
    } catch (const ImportError_& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  // One comma fewer than the limit makes exactly the limit in cells, so this row is the widest
  // that must be accepted.
  const std::string widest(max_statement_columns - 1, ',');
  EXPECT_EQ(message_of("Date,Amount\n" + widest + "\n"), "accepted");
  // One more comma tips the row over. The blank line above it is not counted, so the third line of
  // the text is called row 2, and the row is refused even though its cells are all empty.
  EXPECT_EQ(message_of("Date,Amount\n\n" + widest + ",\n"),
            "Row 2 of that file has more than 1,000 columns, which no bank statement has. Check that this is the "
            "statement exported from your bank.");
  std::string many;
  // Adds rows until the cells reach the limit exactly: with the 1,000 columns and 10,000,000 cells
  // quoted in the messages, that is 10,000 rows. They hold only empty cells, yet they count, since
  // a single further "x" is refused below.
  for (std::size_t row = 0; row * max_statement_columns < max_statement_cells; ++row) many += widest + "\n";
  EXPECT_EQ(message_of(many), "accepted");
  EXPECT_EQ(message_of(many + "x\n"),
            "That file has more than 10,000,000 cells, which no bank statement has. Check that this is the statement "
            "exported from your bank, or import a shorter period.");
}

// ---- Cells --------------------------------------------------------------------------------------

TEST(BankImportCells, ReadsDatesInEveryForm) {
  struct Case {
    std::string cell;
    std::string date;
  };
  // Two-digit years turn at 69: 68 means 2068 and 69 means 1969. Slashed dates are read day first,
  // and month first only when that fails, so 03/04 is 3 April while 12/25 is 25 December and 13/13
  // is nothing. Month names count in any case, but only as three letters or in full, which rules
  // out "Sept" and "Juli". A day the month lacks is refused, not moved into the next month.
  const Case cases[] = {
      {"24/07/2026", "2026-07-24"},
      {"4/7/2026", "2026-07-04"},
      {" 24/07/2026 ", "2026-07-24"},
      {"24/07/26", "2026-07-24"},
      {"1/1/68", "2068-01-01"},
      {"1/1/69", "1969-01-01"},
      {"24-07-2026", "2026-07-24"},
      {"2026-07-24", "2026-07-24"},
      {"2026-7-4", "2026-07-04"},
      {"2026/07/24", "2026-07-24"},
      {"24 Jul 2026", "2026-07-24"},
      {"24 JUL 2026", "2026-07-24"},
      {"24 July 2026", "2026-07-24"},
      {"3 september 2026", "2026-09-03"},
      {"24.07.2026", "2026-07-24"},
      {"03/04/2026", "2026-04-03"},  // day first wins
      {"12/25/2026", "2026-12-25"},  // only the American reading is possible
      {"29/02/2024", "2024-02-29"},
      // Not dates.
      {"30/02/2026", "none"},
      {"29/02/2025", "none"},
      {"31/04/2026", "none"},
      {"32/01/2026", "none"},
      {"13/13/2026", "none"},
      {"24/07/2026 10:15", "none"},
      {"24 Juli 2026", "none"},
      {"24 Sept 2026", "none"},
      {"20260724", "none"},
      {"24/07/226", "none"},
      {"", "none"},
      {"Date", "none"},
      {"00/01/2026", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(iso(read_statement_date(c.cell)), c.date) << c.cell;
}

TEST(BankImportCells, ReadsAmountsInEveryForm) {
  struct Case {
    std::string cell;
    std::string amount;
  };
  // Brackets, a trailing minus and a leading minus on either side of the dollar sign all make the
  // amount negative, but two signs are refused. Commas and blanks, the no-break space included,
  // are dropped as thousands marks, so 1.234,56 turns into 1.23456. One thousand million is still
  // accepted and one cent more is not. Exponents and currency letters are refused, so 1e3 is no
  // amount.
  const Case cases[] = {
      {"45.90", "45.90"},
      {"(45.90)", "-45.90"},
      {"45.90-", "-45.90"},
      {"-45.90", "-45.90"},
      {"-$45.90", "-45.90"},
      {"$-45.90", "-45.90"},
      {" $1,234.56 ", "1234.56"},
      {"1 234.56", "1234.56"},
      {"1.234,56", "1.23456"},
      {"+12", "12"},
      {"12", "12"},
      {".5", "0.5"},
      {"1000000000", "1000000000"},
      {"1000000000.01", "none"},
      {"1e3", "none"},
      {"--5", "none"},
      {"", "none"},
      {"-", "none"},
      {"--", "none"},
      {"()", "none"},
      {"abc", "none"},
      {"12.3.4", "none"},
      {"NZD 5.00", "none"},
      {"1\xC2\xA0"
       "000.00",
       "1000.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(read_statement_amount(c.cell)), c.amount) << c.cell;
}

TEST(BankImportColumns, RecognisesHeadersByWholeNames) {
  // Case is folded, each run of punctuation and blanks becomes one blank, and the ends are
  // trimmed. Headers can then be compared word by word.
  EXPECT_EQ(normalise("  Amount (NZD) "), "amount nzd");
  EXPECT_EQ(normalise("Payee/Description"), "payee description");

  // A header row must name a date and an amount, where a debit and credit pair stands in for the
  // amount.
  EXPECT_TRUE(is_header_row({"Date", "Amount", "Description", "Reference"}));
  EXPECT_TRUE(is_header_row({"Transaction Date", "Debit Amount", "Credit Amount"}));
  EXPECT_TRUE(is_header_row({"Value Date", "Amount"}));
  EXPECT_FALSE(is_header_row({"Value Date", "Particulars"}));          // "value" in a date is no amount
  EXPECT_FALSE(is_header_row({"Date", "Value Date", "Particulars"}));  // nor in a second date column
  // Data rows whose description begins like a column name are not headers.
  EXPECT_FALSE(is_header_row({"24/07/2026", "-120.00", "Internet - One NZ"}));
  EXPECT_FALSE(is_header_row({"24/07/2026", "-120.00", "Outward payment"}));
  // "Valuer" starts with the letters of "value" but is another word, so matching has to stop at
  // word ends.
  EXPECT_FALSE(names_any_column({"24/07/2026", "-120.00", "Valuer fees"}));
  // This looser test asks for no amount column. The same three headers are refused by parse_csv
  // further down, with the message about a missing date or amount.
  EXPECT_TRUE(names_any_column({"Date", "Description", "Balance"}));
}

// ---- Whole files --------------------------------------------------------------------------------

struct Expected {
  std::string date;
  // Compared as text with two decimals, because parsed lines are rounded to cents: a cell of 5 is
  // expected as 5.00.
  std::string amount;
  std::string description;
  std::string reference;
};

void expect_lines(const ParseResult& result, const std::vector<Expected>& expected, const std::string& label) {
  // The failed assertion leaves only this function, so the caller's loop goes on to the next
  // layout. It also keeps the loop below from reading past a short result.
  ASSERT_EQ(result.transactions.size(), expected.size()) << label;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const StatementLine& line = result.transactions[i];
    EXPECT_EQ(clock::format_iso(line.date), expected[i].date) << label << " line " << i;
    EXPECT_EQ(line.amount.to_string(), expected[i].amount) << label << " line " << i;
    EXPECT_EQ(line.description, expected[i].description) << label << " line " << i;
    EXPECT_EQ(line.reference, expected[i].reference) << label << " line " << i;
  }
}

// Several columns may fit one role, and the order of preference decides. Payee wins over Memo, and
// Details over Particulars. A real Reference column wins over Code; without one, Particulars and
// Code are joined, as in "Fuel Card 12". If Particulars had to serve as the description, only Code
// is left for the reference. A cheque number can also fill it, as text, so 000123 keeps its zeros.
TEST(BankImportParse, ReadsTheLayoutsBanksExport) {
  struct Case {
    std::string label;
    std::string text;
    std::vector<Expected> lines;
  };
  // A figure in the debit column comes out negative whichever sign the bank wrote: both 20.00 and
  // -20.00 give -20.00. Rounding to cents goes away from zero at the half, so -0.005 becomes -0.01
  // and 0.004 becomes 0.00. In the European case the comma is dropped first, 1.234,56 becomes
  // 1.23456, and that rounds to 1.23. Files without a header are read as date, amount,
  // description. An empty description borrows the reference, while a row missing its last cells
  // still counts.
  const std::vector<Case> cases = {
      {"sample statement",
       "Date,Amount,Description,Reference\n24/07/2026,1500.00,Payment received for INV-001,INV-001\n"
       "24/07/2026,-45.90,Office supplies - Warehouse Stationery,\n25/07/2026,-120.00,Internet - One NZ,\n",
       {{"2026-07-24", "1500.00", "Payment received for INV-001", "INV-001"},
        {"2026-07-24", "-45.90", "Office supplies - Warehouse Stationery", ""},
        {"2026-07-25", "-120.00", "Internet - One NZ", ""}}},
      {"account details above the header, payee and memo, year first",
       "Created date / time : 01 August 2026 / 10:11:12\r\nBank 12; Branch 3456; Account 0123456-50 (Streamline)\r\n"
       "From date 20260701\r\nTo date 20260731\r\nAvail Bal : 1234.56 as of 20260801\r\n"
       "Ledger Balance : 1234.56 as of 20260801\r\nDate,Unique Id,Tran Type,Cheque Number,Payee,Memo,Amount\r\n\r\n"
       "2026/07/01,2026070101,DEBIT,,\"BP CONNECT AUCKLAND\",\"4835-****-****-1234 Df\",-45.90\r\n"
       "2026/07/02,2026070201,D/C,000123,\"SMITH J\",\"INV 42\",1500.00\r\n",
       {{"2026-07-01", "-45.90", "BP CONNECT AUCKLAND", ""}, {"2026-07-02", "1500.00", "SMITH J", "000123"}}},
      {"type, details, particulars, code, reference",
       "Type,Details,Particulars,Code,Reference,Amount,Date,ForeignCurrencyAmount,ConversionCharge\r\n"
       "Eft-Pos,Countdown Ponsonby,4835********1234,,260701,-82.15,01/07/2026,,\r\n"
       "Direct Credit,Acme Limited,Invoice,INV-7,Acme,2300.00,02/07/2026,,\r\n",
       {{"2026-07-01", "-82.15", "Countdown Ponsonby", "260701"}, {"2026-07-02", "2300.00", "Acme Limited", "Acme"}}},
      {"payee, particulars, code, reference and party accounts",
       "Date,Amount,Payee,Particulars,Code,Reference,Transaction Type,This Party Account,Other Party Account,"
       "Serial,Transaction Code,Batch Number,Originating Bank/Branch,Processed Date\n"
       "01/07/2026,-65.00,Spark NZ,Mobile,Acct 99,July,Direct Debit,12-3456-0123456-00,,,DD,1,,01/07/2026\n",
       {{"2026-07-01", "-65.00", "Spark NZ", "July"}}},
      {"particulars and code make the reference when there is none",
       "Date,Payee,Particulars,Code,Amount\n03/07/2026,Z Energy,Fuel,Card 12,-80.00\n04/07/2026,Cash,,,-5.00\n",
       {{"2026-07-03", "-80.00", "Z Energy", "Fuel Card 12"}, {"2026-07-04", "-5.00", "Cash", ""}}},
      {"particulars alone is still a description",
       "Date,Particulars,Code,Amount\n03/07/2026,Fuel,Card 12,-80.00\n",
       {{"2026-07-03", "-80.00", "Fuel", "Card 12"}}},
      {"no header row, a description that begins with In",
       "24/07/2026,-120.00,Internet - One NZ\n25/07/2026,-9.00,Out of hours fee\n26/07/2026,5.00,Value added\n",
       {{"2026-07-24", "-120.00", "Internet - One NZ", ""},
        {"2026-07-25", "-9.00", "Out of hours fee", ""},
        {"2026-07-26", "5.00", "Value added", ""}}},
      {"debit and credit columns",
       "Date,Debit,Credit,Payee\n01/07/2026,20.00,,A\n02/07/2026,,20.00,B\n03/07/2026,-20.00,,C\n",
       {{"2026-07-01", "-20.00", "A", ""}, {"2026-07-02", "20.00", "B", ""}, {"2026-07-03", "-20.00", "C", ""}}},
      {"value date beside amount",
       "Value Date,Amount,Narrative\n01/07/2026,3.50,Interest\n",
       {{"2026-07-01", "3.50", "Interest", ""}}},
      // With no amount column, "Value Date" is the only header beginning with an amount word.
      {"a second date column is no amount, whatever it begins with",
       "Date,Value Date,Debit,Credit,Details\n01/07/2026,02/07/2026,12.00,,Fees\n",
       {{"2026-07-01", "-12.00", "Fees", ""}}},
      {"a header named exactly beats one that only begins with an earlier word",
       "Date,Amount Foreign,Amount (NZD),Details\n01/07/2026,USD 10.00,16.50,Online store\n",
       {{"2026-07-01", "16.50", "Online store", ""}}},
      {"among headers that only begin with a word, the earlier word wins wherever its header sits",
       "Date,Memo Line,Details of Payee,Amount\n01/07/2026,Card 1234,Z Energy,-80.00\n",
       {{"2026-07-01", "-80.00", "Z Energy", ""}}},
      {"semicolons with decimal points",
       "Date;Amount;Description\n01/07/2026;-1234.50;Rent, July\n",
       {{"2026-07-01", "-1234.50", "Rent, July", ""}}},
      {"tabs", "Date\tAmount\tDescription\n01/07/2026\t1,234.50\tSales\n", {{"2026-07-01", "1234.50", "Sales", ""}}},
      {"a European amount is read with the comma as thousands",
       "Date,Amount,Description\n01/07/2026,\"1.234,56\",X\n",
       {{"2026-07-01", "1.23", "X", ""}}},
      {"half a cent rounds away from zero",
       "Date,Amount\n01/07/2026,-0.005\n02/07/2026,0.004\n",
       {{"2026-07-01", "-0.01", "", ""}, {"2026-07-02", "0.00", "", ""}}},
      {"empty description falls back to the reference, short rows are padded",
       "Date,Amount,Description,Reference\n01/07/2026,5,,REF1\n02/07/2026,6\n",
       {{"2026-07-01", "5.00", "REF1", "REF1"}, {"2026-07-02", "6.00", "", ""}}},
  };
  for (const Case& c : cases) expect_lines(parse_csv(c.text), c.lines, c.label);
}

TEST(BankImportParse, ByteOrderMarkMakesNoDifference) {
  const std::string plain = "Date,Amount,Description,Reference\n24/07/2026,1500.00,Payment,INV-001\n";
  const ParseResult with_mark = parse_csv(decode("\xEF\xBB\xBF" + plain));
  expect_lines(with_mark, {{"2026-07-24", "1500.00", "Payment", "INV-001"}}, "UTF-8 mark");
  // A mark left in the text would stick to the first header, so the exact name shows that it is
  // gone.
  EXPECT_EQ(with_mark.columns.date, "Date");
}

TEST(BankImportParse, NotesEveryRowItCannotRead) {
  const ParseResult with_header = parse_csv(
      "Date,Amount,Description\n24/07/2026,abc,X\n30/02/2026,1.00,Y\n01/07/2026,2.00,Z\n"
      "Closing balance for the month of July,,\n");
  EXPECT_EQ(with_header.transactions.size(), 1u);
  // Each bad row gets one note, and the date is checked first: row 5 has neither a date nor an
  // amount, but only its date is reported. The quoted cell is cut to 20 characters, which here
  // ends on the blank after "for".
  EXPECT_EQ(with_header.skipped,
            (std::vector<std::string>{"row 2: unrecognised amount", "row 3: unrecognised date '30/02/2026'",
                                      "row 5: unrecognised date 'Closing balance for '"}));

  // Without a header the first row is already data, so numbering begins at row 1 here and not at
  // row 2.
  const ParseResult without_header = parse_csv("24/07/2026,abc,X\n");
  EXPECT_EQ(without_header.skipped, (std::vector<std::string>{"row 1: unrecognised amount"}));
  EXPECT_FALSE(without_header.usable());
  EXPECT_EQ(without_header.summary(),
            "No rows could be read from this file. First problem: row 1: unrecognised amount");

  // Rows are numbered among the file's non-blank rows, account details included.
  const ParseResult below_details = parse_csv("Account 12-3456\n\nDate,Amount\n01/07/2026,x\n");
  EXPECT_EQ(below_details.skipped, (std::vector<std::string>{"row 3: unrecognised amount"}));
  // header_row uses the same numbering, starting from one, so it is 2 although the header is the
  // third line of the text.
  EXPECT_EQ(below_details.columns.header_row, 2);
}

TEST(BankImportParse, ManyUnreadableRowsAreCountedButOnlyTheFirstNoted) {
  std::string text = "Date,Amount\n01/07/2026,1\n";
  for (int i = 0; i < 500; ++i) text += "x,1\n";
  const ParseResult parsed = parse_csv(text);
  EXPECT_EQ(parsed.transactions.size(), 1u);
  EXPECT_EQ(parsed.skipped_rows, 500u);
  // The list of notes is capped while skipped_rows goes on counting. The assertion also protects
  // the front() call that follows.
  ASSERT_EQ(parsed.skipped.size(), kept_skipped_notes);
  EXPECT_EQ(parsed.skipped.front(), "row 3: unrecognised date 'x'");
  // Three notes are spelled out, and the rest is 500 - 3 = 497, which needs the full count of
  // skipped rows.
  EXPECT_EQ(describe_import({1, 0, 0}, parsed).message,
            "Imported 1 bank transaction. 500 rows could not be read and were skipped (row 3: unrecognised date 'x'; "
            "row 4: unrecognised date 'x'; row 5: unrecognised date 'x'; and 497 more).");
}

TEST(BankImportParse, SummariesAndRefusals) {
  EXPECT_EQ(parse_csv("Date,Amount\n01/07/2026,1\n").summary(), "Read 1 transaction.");
  EXPECT_EQ(parse_csv("Date,Amount\n01/07/2026,1\n02/07/2026,2\n").summary(), "Read 2 transactions.");
  // An empty file, or a header with nothing below it, is not refused by an exception; the summary
  // reports it instead.
  EXPECT_EQ(parse_csv("").summary(), "The file did not contain any transactions.");
  EXPECT_EQ(parse_csv("Date,Amount\n").summary(), "The file did not contain any transactions.");

  struct Refusal {
    std::string text;
    std::string message;
  };
  // The wording depends on the header: the first text has a recognised Date column but no amount,
  // while the second names no known column and does not start with a date.
  const Refusal refusals[] = {
      {"Date,Description,Balance\n01/07/2026,X,5\n",
       "Could not find a date and an amount column in this file. Expected headers such as Date, Amount, Description."},
      {"Name,Phone\nAnna,021\n",
       "This file does not look like a bank statement. Quorva needs a date column and an amount column, or a CSV "
       "starting with a date."},
  };
  for (const Refusal& refusal : refusals) {
    try {
      parse_csv(refusal.text);
      ADD_FAILURE() << refusal.text;
    } catch (const ImportError_& error) {
      EXPECT_EQ(error.what(), refusal.message);
    }
  }
}

TEST(BankImportParse, ReportsTheColumnsItTook) {
  const ParseResult result =
      parse_csv("Type,Details,Particulars,Code,Reference,Amount,Date\nA,Shop,P,C,R,1,01/07/2026\n");
  // Columns are reported under the names written in the file, not in their normalised form.
  EXPECT_EQ(result.columns.date, "Date");
  EXPECT_EQ(result.columns.amount, "Amount");
  EXPECT_EQ(result.columns.description, "Details");
  // The reference is a list because two columns can be joined to make it; here the Reference
  // column is enough, so Code and Particulars stay out.
  EXPECT_EQ(result.columns.reference, (std::vector<std::string>{"Reference"}));
  const ParseResult pair = parse_csv("Date,Money Out,Money In\n01/07/2026,1,\n");
  EXPECT_EQ(pair.columns.debit, "Money Out");
  EXPECT_EQ(pair.columns.credit, "Money In");
}

// ---- Fingerprints and storing -------------------------------------------------------------------

TEST(BankImportFingerprint, HashesTheNormalisedFields) {
  // The hashed text is date, amount in cents, description and reference, parted by bars.
  // Decimal::scaled(150000, -2) is 150000 x 0.01 = 1500.00. Stored rows keep this hash, so a
  // change to any part of the recipe would stop new imports from matching lines already in the
  // books.
  EXPECT_EQ(fingerprint(day(2026, 7, 24), Decimal::scaled(150000, -2), "Payment received for INV-001", "INV-001"),
            hashing::sha256_hex("2026-07-24|1500.00|payment received for inv 001|inv 001"));
  // -459 x 0.1 is -45.9, which must be written as -45.90, and the bar stays even when the
  // reference is empty.
  EXPECT_EQ(fingerprint(day(2026, 7, 24), Decimal::scaled(-459, -1), "  Office -- supplies ", ""),
            hashing::sha256_hex("2026-07-24|-45.90|office supplies|"));
  // -0.001 rounds to zero and must lose its minus sign, or a zero amount could have two
  // fingerprints.
  EXPECT_EQ(fingerprint(day(2026, 7, 24), Decimal::scaled(-1, -3), "", ""), hashing::sha256_hex("2026-07-24|0.00||"));
  const std::string long_text(300, 'a');
  // Only the first 120 characters of the description and the first 60 of the reference count, so
  // texts that differ beyond that share a fingerprint.
  EXPECT_EQ(fingerprint(day(2026, 7, 24), Decimal(1), long_text, long_text),
            hashing::sha256_hex("2026-07-24|1.00|" + long_text.substr(0, 120) + "|" + long_text.substr(0, 60)));
}

class BankImportStore : public ::testing::Test {
 protected:
  void SetUp() override {
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (folder.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }

  // Parses and stores in one go. The helper makes no commit of its own, yet the tests expect the
  // next call, which opens a new unit, to find the rows.
  ImportCounts import_text(const std::string& text, std::string_view label = "", bool allow = false) {
    db::UnitOfWork unit(*pool);
    return import_transactions(unit, parse_csv(text).transactions, label, allow);
  }

  // Returns the first column of each row as text, so a count of six is compared with "6".
  std::vector<std::string> stored(const std::string& sql) {
    db::UnitOfWork unit(*pool);
    SQLite::Statement query(unit.connection(), sql);
    std::vector<std::string> values;
    while (query.executeStep()) values.push_back(query.getColumn(0).getString());
    return values;
  }

  // Declared before the pool so that it outlives it: members are destroyed in reverse order.
  testing::TempFolder folder;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(BankImportStore, SkipsWhatIsAlreadyInTheBooks) {
  const std::string sample = statement_template_csv();
  const ImportCounts first = import_text(sample, "  Cheque account  ");
  EXPECT_EQ(first.imported, 3);
  EXPECT_EQ(first.duplicates, 0);
  EXPECT_GT(first.batch_id, 1'700'000'000'000LL);

  const ImportCounts again = import_text(sample);
  EXPECT_EQ(again.imported, 0);
  // The first import had an account label and this one has none, yet all three lines are
  // recognised, so the label plays no part in the comparison.
  EXPECT_EQ(again.duplicates, 3);

  const ImportCounts allowed = import_text(sample, "", true);
  // With the flag set, known lines are stored again, making 3 + 3 = 6 rows in the table.
  EXPECT_EQ(allowed.imported, 3);
  EXPECT_EQ(stored("SELECT COUNT(*) FROM bank_transactions"), std::vector<std::string>{"6"});
  // Ids start at 1 in a new file, so the first three belong to the first import. The blanks around
  // its label have been trimmed.
  EXPECT_EQ(stored("SELECT DISTINCT bank_account FROM bank_transactions WHERE id <= 3"),
            std::vector<std::string>{"Cheque account"});
  EXPECT_EQ(stored("SELECT DISTINCT import_batch_id FROM bank_transactions WHERE id <= 3"),
            std::vector<std::string>{std::to_string(first.batch_id)});
  EXPECT_EQ(stored("SELECT printf('%s %.2f %s', date, amount, description) FROM bank_transactions ORDER BY id LIMIT 3"),
            (std::vector<std::string>{"2026-07-24 1500.00 Payment received for INV-001",
                                      "2026-07-24 -45.90 Office supplies - Warehouse Stationery",
                                      "2026-07-25 -120.00 Internet - One NZ"}));
}

TEST_F(BankImportStore, IdenticalLinesInOneStatementAreKeptAndFoundAgain) {
  const std::string twice = "Date,Amount,Description\n01/07/2026,-4.50,Coffee\n01/07/2026,-4.50,Coffee\n";
  EXPECT_EQ(import_text(twice).imported, 2);
  const std::string base = fingerprint(day(2026, 7, 1), Decimal::scaled(-450, -2), "Coffee", "");
  // The first of two identical lines keeps the plain fingerprint, and the second stores the hash
  // of that fingerprint followed by "|2". This keeps both rows distinct and lets a later import
  // find each again.
  EXPECT_EQ(stored("SELECT fingerprint FROM bank_transactions ORDER BY id"),
            (std::vector<std::string>{base, hashing::sha256_hex(base + "|2")}));

  // An overlapping statement: the two coffees are known, the third is new.
  const ImportCounts overlap = import_text(twice + "01/07/2026,-4.50,Coffee\n02/07/2026,-9.00,Lunch\n");
  EXPECT_EQ(overlap.imported, 2);
  EXPECT_EQ(overlap.duplicates, 2);
}

TEST(BankImportRepeats, TheKthIdenticalRowIsFoundWhereverItStands) {
  const ParseResult parsed = parse_csv(
      "Date,Amount,Description\n01/07/2026,-4.50,Coffee\n01/07/2026,-9.00,Lunch\n01/07/2026,-4.50,COFFEE\n"
      "02/07/2026,-4.50,Coffee\n01/07/2026,-4.50,coffee!\n01/07/2026,-9.00,Lunch\n");
  // Rows count from 0 and a first appearance is not listed. Coffee on 1 July stands at rows 0, 2
  // and 4, so rows 2 and 4 are its second and third occurrence; the coffee at row 3 has another
  // date and is no repeat.
  const std::vector<RepeatedRow> repeats = repeated_rows(parsed.transactions);
  ASSERT_EQ(repeats.size(), 3u);
  EXPECT_EQ(repeats[0].row, 2u);  // the coffees normalise alike
  EXPECT_EQ(repeats[0].occurrence, 2u);
  EXPECT_EQ(repeats[1].row, 4u);
  EXPECT_EQ(repeats[1].occurrence, 3u);
  EXPECT_EQ(repeats[2].row, 5u);
  EXPECT_EQ(repeats[2].occurrence, 2u);
  EXPECT_TRUE(repeated_rows({}).empty());

  // Five kinds, then each again in reverse: the repeats come back in row order all the same.
  std::string mirrored = "Date,Amount\n";
  // The repeats fall at rows 5 to 9 while their first appearances run from row 4 back to row 0. A
  // result grouped by first appearance would come out reversed.
  for (int kind : {1, 2, 3, 4, 5, 5, 4, 3, 2, 1}) mirrored += "01/07/2026," + std::to_string(kind) + "\n";
  const std::vector<RepeatedRow> in_order = repeated_rows(parse_csv(mirrored).transactions);
  ASSERT_EQ(in_order.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(in_order[i].row, 5 + i);
}

TEST_F(BankImportStore, ALongStatementIsStoredWholeAndInFileOrder) {
  // More lines than go to the database at once, and some repeats among them.
  std::string text = "Date,Amount,Description\n";
  const int lines = 45'001;
  // The amounts start over after 40,000 lines, so the last 5,001 lines repeat the amounts 0 to
  // 5000. Each repeat stands 40,000 lines after its first, so occurrences must be numbered over
  // the whole statement.
  for (int i = 0; i < lines; ++i) text += "01/07/2026," + std::to_string(i % 40'000) + ".00,Line\n";
  const ImportCounts counts = import_text(text);
  EXPECT_EQ(counts.imported, lines);
  EXPECT_EQ(stored("SELECT COUNT(DISTINCT fingerprint) FROM bank_transactions"), std::vector<std::string>{"45001"});
  // The last line has i = 45,000, and 45,000 % 40,000 = 5,000, so the highest id must hold 5000.00
  // if file order was kept.
  EXPECT_EQ(stored("SELECT printf('%.2f', amount) FROM bank_transactions ORDER BY id DESC LIMIT 1"),
            std::vector<std::string>{"5000.00"});
  const std::string base = fingerprint(day(2026, 7, 1), Decimal(5000), "Line", "");
  // The amount 5000 first appears at i = 5,000, which makes the last line its second occurrence.
  EXPECT_EQ(stored("SELECT fingerprint FROM bank_transactions ORDER BY id DESC LIMIT 1"),
            std::vector<std::string>{hashing::sha256_hex(base + "|2")});
  EXPECT_EQ(import_text(text).duplicates, lines);
}

// ---- What the user reads and downloads ------------------------------------------------------

TEST(BankImportReport, CountsAgreeWithTheirNouns) {
  ParseResult parsed;
  EXPECT_EQ(describe_import({1, 0, 0}, parsed).message, "Imported 1 bank transaction.");
  // Zero takes the plural, and the second figure in the braces is the number of duplicates.
  EXPECT_EQ(describe_import({0, 3, 0}, parsed).message,
            "Imported 0 bank transactions. 3 were already in the books and were skipped.");
  const ImportReport one = describe_import({2, 1, 0}, parsed);
  EXPECT_EQ(one.message, "Imported 2 bank transactions. 1 was already in the books and was skipped.");
  // Lines that were already known do not lower the level; unreadable rows turn it into a warning,
  // as checked next.
  EXPECT_EQ(one.level, "success");

  parsed.skipped = {"row 2: unrecognised amount"};
  const ImportReport warned = describe_import({2, 0, 0}, parsed);
  EXPECT_EQ(warned.level, "warning");
  EXPECT_EQ(warned.message,
            "Imported 2 bank transactions. 1 row could not be read and was skipped (row 2: unrecognised amount).");
  // Only the notes are set and skipped_rows is left untouched, yet the message must say 5 rows, so
  // the length of the list has to count as well. Three notes are shown, leaving 2 more.
  parsed.skipped = {"row 2: a", "row 3: b", "row 4: c", "row 5: d", "row 6: e"};
  EXPECT_EQ(describe_import({1, 0, 0}, parsed).message,
            "Imported 1 bank transaction. 5 rows could not be read and were skipped (row 2: a; row 3: b; row 4: c; "
            "and 2 more).");
}

TEST(BankImportTemplate, IsTheSampleStatement) {
  // The first layout in the parsing test repeats this text, and the storing test counts on its
  // three lines, so a changed template has to be changed there too.
  EXPECT_EQ(statement_template_csv(),
            "Date,Amount,Description,Reference\n"
            "24/07/2026,1500.00,Payment received for INV-001,INV-001\n"
            "24/07/2026,-45.90,Office supplies - Warehouse Stationery,\n"
            "25/07/2026,-120.00,Internet - One NZ,\n");
}

TEST(BankImportTemplate, CellsCannotRunAsFormulas) {
  struct Case {
    std::string value;
    std::string cell;
  };
  // A cell that starts with =, +, - or @ gets an apostrophe so that a spreadsheet shows it as
  // text, unless the whole cell is a plain signed number. Amounts such as -45.90 therefore stay
  // numbers, while "-", "-1e3" and the spaced phone number do not pass as one. The apostrophe goes
  // on before the CSV quoting, so it ends up inside the quotes for =1,2.
  const Case cases[] = {
      {"-45.90", "-45.90"},
      {"+12", "+12"},
      {"1500.00", "1500.00"},
      {"=SUM(A1:A2)", "'=SUM(A1:A2)"},
      {"+64 21 555", "'+64 21 555"},
      {"-", "'-"},
      {"@cmd", "'@cmd"},
      {"-1e3", "'-1e3"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=1,2", "\"'=1,2\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_cell(c.value), c.cell) << c.value;
}

}  // namespace
}  // namespace quorva
