// Form and query text as handlers read it: numbers, dates, return addresses, and url-encoded
// bodies and query strings split into fields.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "web/forms.hpp"
#include "web/http.hpp"

using namespace quorva;

namespace {

// Whether form_number should read the text, by a regular expression of a typed amount: blanks,
// a sign and a "$" in either order, digits plain or grouped in threes by commas, a fraction.
// std::regex recurses per character, so it is asked only about short text; and only about ASCII
// without 0x1C to 0x1F, which form_number also counts as blanks (the unit tests cover those).
// What it accepts is read as the same digits without their commas.
std::optional<double> number_by_regex(std::string_view value, double fallback) {
  for (unsigned char c : value) {
    if (c >= 0x80 || (c >= 0x1C && c <= 0x1F)) return std::nullopt;
  }
  static const std::regex amount_shape(R"(\s*([+-]?)(?:\$\s*([+-]?))?((?:\d{1,3}(?:,\d{3})+|\d*)(?:\.\d*)?)\s*)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(value.begin(), value.end(), match, amount_shape)) return fallback;
  if (match[1].length() > 0 && match[2].length() > 0) return fallback;  // two signs
  std::string digits = match[1].str() + match[2].str();
  for (char c : match[3].str()) {
    if (c != ',') digits.push_back(c);
  }
  if (digits.find_first_of("0123456789") == std::string::npos) return fallback;
  const double number = Decimal::from_string(digits).value().to_double();
  return std::isfinite(number) ? number : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (!std::isfinite(web::form_number(text, 0))) __builtin_trap();
  if (size <= 256) {
    if (const std::optional<double> expected = number_by_regex(text, -7.25)) {
      const double read = web::form_number(text, -7.25);
      if (read != *expected && !(std::isnan(read) && std::isnan(*expected))) __builtin_trap();
    }
  }
  web::form_date(text);

  // What comes back must be an address inside the application, or nothing.
  const std::string local = web::safe_local_path(text);
  if (!local.empty()) {
    if (local.front() != '/' || local.rfind("//", 0) == 0) __builtin_trap();
    for (unsigned char c : local) {
      if (c == '\\' || c < 32) __builtin_trap();
    }
  }

  // Every field of a body or query, read the way handlers read them.
  const web::Fields fields = web::parse_url_encoded(text);
  for (const auto& [name, value] : fields) {
    web::form_number(value, 0);
    web::form_date(value);
  }
  web::url_decode(text, false);

  // Encoding then decoding gives the text back, whatever its bytes.
  if (web::url_decode(web::url_encode(text)) != text) __builtin_trap();
  return 0;
}
