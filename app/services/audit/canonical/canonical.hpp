#pragma once
// Canonical JSON: one byte-exact text for a structure, whatever order its members were built in,
// so that a fingerprint of it can be recomputed by anyone (an outside verifier repeats these rules).
//
// - Object members sorted by key, compared by Unicode code point, at every level; arrays keep order.
// - No white space: "," between members and elements, ":" after a key.
// - Strings are pure ASCII: U+0020..U+007E stand for themselves except '"' (\") and '\' (\\);
//   \b \f \n \r \t for those five controls; every other character as \u and four lower-case hex
//   digits of its UTF-16 code units (a character above U+FFFF as its surrogate pair). '/' is not
//   escaped. A byte that is not part of well-formed UTF-8 stands for U+FFFD.
// - Integers in plain decimal; doubles in the shortest round-trip form of python_float_repr
//   (100000.0, 1e-05, 1e+16, -0.0), NaN, Infinity and -Infinity as bare words.
// - true, false, null.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorva::canonical {

// The canonical text of the value. Throws std::invalid_argument for a value with no JSON form
// (binary data, a discarded value).
std::string canonical(const nlohmann::json& value);

// Appends canonical(value) to `out`.
void append_canonical(std::string& out, const nlohmann::json& value);

// Appends one string in canonical form, quotes included (for writers that build canonical text
// directly, such as the entry record's fast path).
void append_string(std::string& out, std::string_view utf8);

// Appends one double in canonical form.
void append_double(std::string& out, double value);

// The structure fingerprint: SHA-256 of the canonical text, 64 lower-case hex digits.
std::string sha256(const nlohmann::json& value);

}  // namespace quorva::canonical
