#include "services/books/money/money.hpp"

#include <cmath>

#include <nlohmann/json.hpp>
#include "core/text.hpp"

namespace quorva::money {
namespace {

// Length of the white space character (ASCII or Unicode, UTF-8 encoded) at
// the start of text, 0 when there is none. The same set as Python's
// str.strip(), so a pasted non-breaking space does not spoil an amount.
std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte == ' ' || (byte >= 0x09 && byte <= 0x0d) || (byte >= 0x1c && byte <= 0x1f)) return 1;
  static constexpr std::string_view kUnicodeSpaces[] = {
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
      "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
  };
  for (std::string_view space : kUnicodeSpaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t trailing_space_length(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (leading_space_length(tail) == length) return length;
  }
  return 0;
}

std::string_view trim_spaces(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

template <class Json>
Decimal json_to_decimal(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::boolean: return Decimal(value.template get<bool>() ? 1 : 0);
    case nlohmann::json::value_t::number_integer: return Decimal(value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: return Decimal(value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: return to_decimal(value.template get<double>());
    case nlohmann::json::value_t::string:
      return to_decimal(std::string_view(value.template get_ref<const std::string&>()));
    default:  // null, arrays, objects, binary
      return ZERO;
  }
}

// The magnitude's plain text, without any sign.
std::string unsigned_text(const Decimal& value) {
  std::string text = value.to_string();
  if (!text.empty() && text.front() == '-') text.erase(0, 1);
  return text;
}

}  // namespace

Decimal to_decimal(const Decimal& value) { return value; }

Decimal to_decimal(double value) { return Decimal::from_double(value).value_or(ZERO); }

Decimal to_decimal(std::string_view text) {
  text = trim_spaces(text);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != ',' && c != '$') cleaned.push_back(c);
  }
  // "$ 5" still reads as 5 once the symbol is gone.
  return Decimal::from_string(trim_spaces(cleaned)).value_or(ZERO);
}

Decimal to_decimal(const std::string& text) { return to_decimal(std::string_view(text)); }

Decimal to_decimal(const char* text) { return to_decimal(std::string_view(text ? text : "")); }

Decimal to_decimal(const nlohmann::json& value) { return json_to_decimal(value); }

Decimal to_decimal(const nlohmann::ordered_json& value) { return json_to_decimal(value); }

std::optional<Decimal> parse_typed_number(std::string_view text) {
  text = trim_spaces(text);
  std::string plain;  // the number without its commas, for Decimal to read
  plain.reserve(text.size());
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain.push_back(text[i++]);
  const auto is_digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  std::size_t whole_digits = 0;
  while (is_digit(i)) {
    plain.push_back(text[i++]);
    ++whole_digits;
  }
  // Commas only between groups of three, after a first group of one to three digits.
  if (i < text.size() && text[i] == ',') {
    if (whole_digits == 0 || whole_digits > 3) return std::nullopt;
    while (i < text.size() && text[i] == ',') {
      if (!is_digit(i + 1) || !is_digit(i + 2) || !is_digit(i + 3)) return std::nullopt;
      plain.append(text.substr(i + 1, 3));
      whole_digits += 3;
      i += 4;
    }
  }
  std::size_t fraction_digits = 0;
  if (i < text.size() && text[i] == '.') {
    plain.push_back(text[i++]);
    while (is_digit(i)) {
      plain.push_back(text[i++]);
      ++fraction_digits;
    }
  }
  if (i != text.size() || whole_digits + fraction_digits == 0) return std::nullopt;
  return Decimal::from_string(plain);
}

std::optional<Decimal> parse_typed_amount(std::string_view text) {
  text = trim_spaces(text);
  std::string_view sign;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.substr(0, 1);
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '$') {
    text = trim_spaces(text.substr(1));
    if (sign.empty() && !text.empty() && (text.front() == '+' || text.front() == '-')) {
      sign = text.substr(0, 1);
      text.remove_prefix(1);
    }
  }
  // A sign must touch the digits or the "$": "- 5" is not an amount.
  if (!text.empty() && leading_space_length(text) > 0) return std::nullopt;
  return parse_typed_number(std::string(sign) + std::string(text));
}

Decimal money(const Decimal& value) { return value.round_to(2, Rounding::half_up); }

double amount(const Decimal& value) { return money(value).to_double(); }

namespace {

// a / b rounded half away from zero, for b > 0.
std::int64_t divide_half_up(std::int64_t a, std::int64_t b) {
  const std::int64_t magnitude = ((a < 0 ? -a : a) * 2 + b) / (2 * b);
  return a < 0 ? -magnitude : magnitude;
}

// The usual case in integer cents, giving exactly what the decimal steps give. Inclusive:
// net = cents * 20 / 23 rounded half up. That quotient is never within 1/46 of a cent of a
// half, so rounding it at 28 digits first (the decimal way) cannot change the result.
std::optional<GstSplit> split_standard_rate_in_cents(const Decimal& gross, bool inclusive) {
  const auto cents = gross.exact_cents();
  if (!cents || *cents == 0) return std::nullopt;
  auto as_money = [](std::int64_t value) { return Decimal::scaled(value, -2); };
  if (inclusive) {
    const std::int64_t net = divide_half_up(*cents * 20, 23);
    return GstSplit{as_money(net), as_money(*cents - net), as_money(*cents)};
  }
  const std::int64_t gst = divide_half_up(*cents * 15, 100);
  // A negative amount whose GST rounds away keeps the sign of its zero, as the decimals do.
  static const Decimal negative_zero = *Decimal::from_string("-0.00");
  const Decimal gst_money = gst == 0 && *cents < 0 ? negative_zero : as_money(gst);
  return GstSplit{gross, gst_money, as_money(*cents + gst)};
}

}  // namespace

GstSplit split_gst(const Decimal& value, bool inclusive, const Decimal& rate) {
  const Decimal gross = money(value);
  if (rate <= ZERO) return {gross, ZERO, gross};
  if (rate == GST_RATE) {
    if (auto split = split_standard_rate_in_cents(gross, inclusive)) return *split;
  }
  if (inclusive) {
    const Decimal net = money(gross / (Decimal(1) + rate));
    const Decimal gst = money(gross - net);
    return {net, gst, money(net + gst)};
  }
  const Decimal gst = money(gross * rate);
  return {gross, gst, money(gross + gst)};
}

std::string format_money(const Decimal& value, std::string_view symbol, bool blank_when_zero) {
  const Decimal rounded = money(value);
  if (blank_when_zero && rounded.is_zero()) return "";
  std::string text = rounded < ZERO ? "-" : "";
  text += symbol;
  text += text::group_thousands(unsigned_text(rounded));
  return text;
}

std::string format_whole(const Decimal& value) {
  const Decimal whole = money(value).round_to(0, Rounding::half_even);
  return (whole < ZERO ? "-" : "") + text::group_thousands(unsigned_text(whole));
}

std::string format_percent(const Decimal& value) { return format_whole(value) + "%"; }

}  // namespace quorva::money
