// CSV cells the program writes for spreadsheets: formulas neutralised, numbers left alone.

#include <gtest/gtest.h>

#include "core/csv.hpp"

namespace quorva {
namespace {

TEST(CsvCell, TextThatASpreadsheetWouldRunIsWrittenAsText) {
  struct Case {
    std::string value;
    std::string cell;
  };
  const Case cases[] = {
      // Plain numbers stay numbers, signed or not.
      {"-45.90", "-45.90"},
      {"+12", "+12"},
      {"1500.00", "1500.00"},
      {"0", "0"},
      // Every character that starts a formula or a command.
      {"=SUM(A1:A2)", "'=SUM(A1:A2)"},
      {"+64 21 555", "'+64 21 555"},
      {"-2+3", "'-2+3"},
      {"-", "'-"},
      {"@cmd", "'@cmd"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},
      // Not plain numbers, though a spreadsheet might read them as one.
      {"-1e3", "'-1e3"},
      {"-.5", "'-.5"},
      {"-5.", "'-5."},
      // Only the first character matters; ordinary text is untouched.
      {"Cost = price", "Cost = price"},
      {"Aroha <Design>", "Aroha <Design>"},
      {"Māori Arts", "Māori Arts"},
      // Quoting after neutralising, so the apostrophe sits inside the quotes.
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=1,2", "\"'=1,2\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv::cell(c.value), c.cell) << c.value;
}

TEST(CsvCell, RowsJoinCellsWithCommasAndEndInALineFeed) {
  EXPECT_EQ("a,,\"b,c\"\n", csv::row({"a", "", csv::cell("b,c")}));
  EXPECT_EQ("\n", csv::row({}));
}

}  // namespace
}  // namespace quorva
