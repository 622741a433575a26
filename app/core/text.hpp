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

// The whole number in the text, or nothing when it is not one (no sign other than '-', no blanks).
bool parse_whole_number(std::string_view value, long long& out);

// Cuts the text to at most `limit` characters (UTF-8 aware: never splits a character).
std::string cut_utf8(std::string_view value, std::size_t limit);

// Lower-case hexadecimal of bytes.
std::string to_hex(std::string_view bytes);

// Escapes & < > " ' for HTML text and attribute values.
std::string html_escape(std::string_view value);

// The text as part of an SQL LIKE pattern that matches it literally: %, _ and the backslash are
// escaped with a backslash (the statement says ESCAPE '\').
std::string like_literal(std::string_view value);

// n with a comma between each group of three digits.
std::string group_thousands(long long n);

}  // namespace quorva::text
