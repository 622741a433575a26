// Form and query text as handlers read it: numbers, dates, return addresses, and url-encoded
// bodies and query strings split into fields.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "web/forms.hpp"
#include "web/http.hpp"

using namespace quorva;

namespace {

// form_number as it read numbers with std::regex, which recurses per character, so it is asked
// only about short text: what it accepts, form_number must read the same way.
double number_by_regex(std::string_view value, double fallback) {
  static const std::regex number_shape(R"([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)");
  std::string cleaned;
  for (char c : value) {
    if (c != ',' && c != '$') cleaned.push_back(c);
  }
  cleaned = text::trim(cleaned);
  if (!std::regex_match(cleaned, number_shape)) return fallback;
  const double number = std::strtod(cleaned.c_str(), nullptr);
  return std::isfinite(number) ? number : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (!std::isfinite(web::form_number(text, 0))) __builtin_trap();
  if (size <= 256) {
    const double read = web::form_number(text, -7.25);
    const double expected = number_by_regex(text, -7.25);
    if (read != expected && !(std::isnan(read) && std::isnan(expected))) __builtin_trap();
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
