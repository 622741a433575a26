#pragma once
// CSV text for files people open in a spreadsheet. The one place that decides how a cell is
// written, so every file the program offers for download is safe to open.

#include <string>
#include <string_view>
#include <vector>

namespace quorva::csv {

// One cell. A value that begins with "=", "+", "-", "@", a tab or a carriage return and is not a
// plain number gets a leading apostrophe, so a spreadsheet shows it as text instead of running it
// as a formula ("-45.90" and "+12" stay numbers; "-1e3" does not count as plain). The cell is then
// quoted, quotes doubled, when it holds a comma, a quote or a line break.
std::string cell(std::string_view value);

// Whether `value` is an optional sign, digits, and optionally a point followed by digits.
bool is_plain_number(std::string_view value);

// Cells already written by cell() (or amounts the program wrote itself) joined by commas, ending
// in a line feed.
std::string row(const std::vector<std::string>& cells);

}  // namespace quorva::csv
