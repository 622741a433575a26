#pragma once
// Reading numbers, dates and return addresses from forms and queries.

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace quorva::web {

// The text read as money::parse_typed_amount reads it (sign, an optional "$", digits with
// commas only between groups of three, optional fraction; no exponent); `fallback` for anything
// else. A double is right here: it is what a stored amount is, and money::to_decimal reads it
// exactly.
double form_number(std::string_view value, double fallback = 0);

// An ISO calendar or week date after trimming; `fallback` for anything else.
std::optional<clock::Date> form_date(std::string_view value, std::optional<clock::Date> fallback = std::nullopt);

// The trimmed value when it is an address inside this application ("/..." but not
// "//...", no backslash, no control character); otherwise empty text.
std::string safe_local_path(std::string_view value);

}  // namespace quorva::web
