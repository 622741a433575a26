// Small text helpers shared by filters and string methods. Lengths and
// positions count Unicode code points of UTF-8 text, as Python does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::tmpl::detail {

// Number of code points in UTF-8 text (a stray byte counts as one).
std::size_t code_point_count(std::string_view text);

// Byte offset of code point `index` (text.size() when past the end).
std::size_t code_point_offset(std::string_view text, std::size_t index);

// The text split into one string per code point.
std::vector<std::string> code_points(std::string_view text);

// ASCII case changes; other characters are kept as they are.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// First character upper case, the rest lower case.
std::string capitalize(std::string_view text);

// Every word starts upper case, the rest lower case; a word starts after a
// space, tab, line break or one of - ( [ { <.
std::string title_case(std::string_view text);

// Whether the byte is ASCII white space.
bool is_space(char c);

// Removes leading/trailing characters found in `chars`, or white space when
// `chars` is empty.
std::string_view strip(std::string_view text, std::string_view chars = {});
std::string_view strip_left(std::string_view text, std::string_view chars = {});
std::string_view strip_right(std::string_view text, std::string_view chars = {});

// Replaces the first `count` occurrences of `from` (every one when count < 0).
// An empty `from` inserts `to` between characters, as Python does.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to, long long count = -1);

// Python's str.split: on runs of white space when `separator` is empty
// (dropping empty pieces), otherwise on each separator; at most `max_splits`
// splits when it is not negative.
std::vector<std::string> split(std::string_view text, std::string_view separator, long long max_splits = -1);

}  // namespace quorva::tmpl::detail
