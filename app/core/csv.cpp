#include "core/csv.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace quorva::csv {

bool is_plain_number(std::string_view value) {
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) value.remove_prefix(1);
  const std::size_t point = value.find('.');
  const std::string_view whole = value.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : value.substr(point + 1);
  auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole)) return false;
  return point == std::string_view::npos || (!fraction.empty() && digits(fraction));
}

std::string cell(std::string_view value) {
  std::string written;
  const bool formula_start =
      !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
  if (formula_start && !is_plain_number(value)) written += '\'';
  written += value;
  if (written.find_first_of(",\"\r\n") == std::string::npos) return written;
  std::string quoted = "\"";
  quoted += text::replace_all(written, "\"", "\"\"");
  quoted += '"';
  return quoted;
}

std::string row(const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += cells[i];
  }
  line += '\n';
  return line;
}

}  // namespace quorva::csv
