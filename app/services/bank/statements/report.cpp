// What the user reads after an import, and the sample statement they can download.

#include <algorithm>

#include "services/bank/statements/statements.hpp"
#include "services/books/wording/wording.hpp"

namespace quorva::bank::statements {
namespace {

// How many skipped-row notes the message quotes before it only counts the rest.
constexpr std::size_t quoted_notes = 3;

std::string skipped_rows_sentence(const std::vector<std::string>& notes, std::size_t count) {
  std::string sentence = " ";
  sentence += wording::count_of(count, "row") + " could not be read and " + wording::agreeing(count, "was", "were") +
              " skipped (";
  for (std::size_t i = 0; i < notes.size() && i < quoted_notes; ++i) {
    if (i > 0) sentence += "; ";
    sentence += notes[i];
  }
  if (count > quoted_notes) sentence += "; and " + std::to_string(count - quoted_notes) + " more";
  return sentence + ").";
}

}  // namespace

ImportReport describe_import(const ImportCounts& counts, const ParseResult& parsed) {
  ImportReport report{"Imported ", "success"};
  report.message += wording::count_of(counts.imported, "bank transaction") + ".";
  if (counts.duplicates > 0) {
    const std::string verb = wording::agreeing(counts.duplicates, "was", "were");
    report.message += ' ';
    report.message +=
        std::to_string(counts.duplicates) + " " + verb + " already in the books and " + verb + " skipped.";
  }
  // Rows left out of a successful import must not vanish unnoticed.
  const std::size_t skipped = std::max(parsed.skipped_rows, parsed.skipped.size());
  if (skipped > 0) {
    report.message += skipped_rows_sentence(parsed.skipped, skipped);
    report.level = "warning";
  }
  return report;
}

std::string statement_template_csv() {
  struct SampleLine {
    std::string_view date, amount, description, reference;
  };
  static constexpr SampleLine lines[] = {
      {"Date", "Amount", "Description", "Reference"},
      {"24/07/2026", "1500.00", "Payment received for INV-001", "INV-001"},
      {"24/07/2026", "-45.90", "Office supplies - Warehouse Stationery", ""},
      {"25/07/2026", "-120.00", "Internet - One NZ", ""},
  };
  std::string csv;
  for (const SampleLine& line : lines) {
    csv += csv_cell(line.date) + "," + csv_cell(line.amount) + "," + csv_cell(line.description) + "," +
           csv_cell(line.reference) + "\n";
  }
  return csv;
}

}  // namespace quorva::bank::statements
