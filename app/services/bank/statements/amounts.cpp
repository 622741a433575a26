// Reading the amount cell of a statement row: signs in any of the ways banks write them,
// thousands separators and currency symbols ignored, read as an exact decimal.

#include "core/text.hpp"
#include "services/bank/statements/reading.hpp"

namespace quorva::bank::statements {
namespace {

const Decimal largest_amount = Decimal(1'000'000'000);

// Without "$", commas and blanks (a no-break space included: Windows-1252 files carry them).
std::string without_symbols(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '$' || c == ',' || c == ' ' || c == '\t') continue;
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

// Digits with at most one decimal point: no second sign ("--5"), no exponent, no letters.
bool is_plain_decimal(std::string_view text) {
  std::size_t digits = 0;
  std::size_t points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

}  // namespace

std::optional<Decimal> read_statement_amount(std::string_view cell) {
  std::string text = text::trim(cell);
  if (text.empty() || text == "-" || text == "--") return std::nullopt;

  bool negative = false;
  if (text.front() == '(' && text.back() == ')') negative = true;
  const std::size_t first = text.find_first_not_of("()");
  text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of("()") - first + 1);
  text = without_symbols(text);
  if (!text.empty() && text.back() == '-') {
    negative = true;
    text.pop_back();
  }
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.erase(0, 1);
  }
  if (!text.empty() && text.front() == '+') text.erase(0, 1);
  if (!is_plain_decimal(text)) return std::nullopt;
  std::optional<Decimal> value = Decimal::from_string(text);
  if (!value || *value > largest_amount) return std::nullopt;
  return negative ? -*value : *value;
}

}  // namespace quorva::bank::statements
