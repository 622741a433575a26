#pragma once
// Small text helpers shared by every layer.

#include <string>
#include <string_view>
#include <vector>

namespace quorva::text {

std::string trim(std::string_view value);
std::string to_lower(std::string_view value);
std::string to_upper(std::string_view value);
bool starts_with_ci(std::string_view value, std::string_view prefix);
std::vector<std::string> split(std::string_view value, char separator);
std::string replace_all(std::string value, std::string_view from, std::string_view to);

// Whether the whole text is a number as people and settings write one: an optional sign, digits
// with an optional point (at least one digit in all), and an optional exponent. Checked by hand:
// std::regex recurses once per character and a long field overflowed the stack.
bool has_number_shape(std::string_view value);

// The whole number in the text, or nothing when it is not one (no sign other than '-', no blanks).
bool parse_whole_number(std::string_view value, long long& out);

// Cuts the text to at most `limit` characters (UTF-8 aware: never splits a character).
std::string cut_utf8(std::string_view value, std::size_t limit);

// Whether the bytes are strict UTF-8: no overlong forms, no surrogates (U+D800 to U+DFFF),
// nothing above U+10FFFF, no sequence cut short. NUL is valid UTF-8; callers that refuse it say so.
bool is_valid_utf8(std::string_view bytes);

// Lower-case hexadecimal of bytes.
std::string to_hex(std::string_view bytes);

// The one HTML escaper: & < > " ' become &amp; &lt; &gt; &#34; &#39;, safe in text and in
// quoted attribute values alike. The append form writes onto `out` without a copy.
std::string html_escape(std::string_view value);
void append_html_escaped(std::string& out, std::string_view value);

// The text as part of an SQL LIKE pattern that matches it literally: %, _ and the backslash are
// escaped with a backslash (the statement says ESCAPE '\').
std::string like_literal(std::string_view value);

// n with a comma between each group of three digits.
std::string group_thousands(long long n);

// Unsigned decimal text with a comma between each group of three digits before the point:
// "1234567.89" -> "1,234,567.89". The text holds no sign.
std::string group_thousands(std::string_view digits);

}  // namespace quorva::text
