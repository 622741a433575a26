#pragma once
// Text hygiene for the failure log: the log is handed to other people, so
// credentials never reach it, and text from browsers can never fake a record.

#include <string>
#include <string_view>

namespace quorva::logs {

// The text with credentials replaced by "[removed]":
//  1. provider key shapes ("sk-" + 12 or more [A-Za-z0-9_-] at a word start,
//     "sk-ant-" + 12 or more, "AIza" + 20 or more [A-Za-z0-9_-], "gsk_" + 20 or
//     more [A-Za-z0-9]) and every whole word of exactly 64 lower-case hex digits;
//  2. the value after password, passwd, secret, token, api_key, apikey,
//     authorization, cookie, session, current_password, new_password or
//     confirm_password (any case) followed by "=" or ":" with optional blanks,
//     up to the next white space, comma, ampersand, semicolon or quote. The word
//     and the separator stay. After authorization a scheme word (Bearer, Basic
//     ...) and the credential after it go together. A quote around the word or
//     the value (JSON) is allowed and kept.
// Separator blanks never cross a line break, so a block's layout survives.
// Empty text stays empty; scrubbing scrubbed text changes nothing.
std::string scrub(std::string_view text);

// The query string with the value of every key-like parameter (names holding
// key, token, pass, secret, auth, session, cookie, credential or signature)
// replaced by "[removed]"; other parameters are kept as they are.
std::string scrub_query_values(std::string_view query);

// The text on one line: line breaks, tabs and other control characters written
// as \n, \r, \t or \xHH, and the Unicode line separators U+0085, U+2028 and
// U+2029 as \u0085, \u2028, \u2029. Everything else is kept as it is.
std::string escape_control_characters(std::string_view text);

}  // namespace quorva::logs
