#include <gtest/gtest.h>

#include <string>

#include "services/frame/logs/scrub.hpp"

namespace {

using quorva::logs::escape_control_characters;
using quorva::logs::scrub;
using quorva::logs::scrub_query_values;

struct TextCase {
  const char* name;
  std::string input;
  std::string expected;
};

std::string hex64() { return "3f5a9c0e1b2d4f6a8c0e1b2d4f6a8c0e1b2d4f6a8c0e1b2d4f6a8c0e1b2d4f6a"; }

class LogScrubTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogScrubTable, RemovesCredentialsAndKeepsTheRest) {
  const TextCase& row = GetParam();
  std::string once = scrub(row.input);
  EXPECT_EQ(once, row.expected);
  EXPECT_EQ(scrub(once), once) << "scrubbing again must change nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogScrubTable,
    ::testing::Values(
        TextCase{"EmptyStaysEmpty", "", ""},
        TextCase{"PasswordBeforeAmpersand", "password=hunter2&next=/home", "password=[removed]&next=/home"},
        TextCase{"BearerSchemeAndCredential", "Authorization: Bearer abc.def-123 sent",
                 "Authorization: [removed] sent"},
        TextCase{"BasicSchemeWithEquals", "authorization=Basic dXNlcjpwYXNz, next", "authorization=[removed], next"},
        TextCase{"BareAuthorizationValue", "Authorization: abc123", "Authorization: [removed]"},
        TextCase{"FingerprintWord", "hash " + hex64() + " mismatch", "hash [removed] mismatch"},
        TextCase{"SixtyFiveHexIsNotAFingerprint", hex64() + "a", hex64() + "a"},
        TextCase{"UpperCaseHexIsKept", "3F5A9C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A",
                 "3F5A9C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A8C0E1B2D4F6A"},
        TextCase{"HexInsideAWordIsKept", "x" + hex64(), "x" + hex64()},
        TextCase{"FingerprintAfterPunctuation", "(" + hex64() + ")", "([removed])"},
        TextCase{"SecretKey", "key sk-abcdefghijklmnop1234 used", "key [removed] used"},
        TextCase{"SecretKeyNeedsWordStart", "task-abcdefghijklmnopqrst", "task-abcdefghijklmnopqrst"},
        TextCase{"SecretKeyTooShort", "sk-short1", "sk-short1"},
        TextCase{"LongPrefixedKey", "sk-ant-api03-abcdefghijklmnop", "[removed]"},
        TextCase{"LongPrefixedKeyInsideWord", "xsk-ant-abcdefghijklmnop", "x[removed]"},
        TextCase{"FourCharacterPrefixKey", "k=AIzaSyA1b2C3d4E5f6G7h8I9j0K_-lmnopq end", "k=[removed] end"},
        TextCase{"FourCharacterPrefixKeyTooShort", "AIzaShort", "AIzaShort"},
        TextCase{"UnderscorePrefixedKey", "gsk_abcdefghij0123456789XYZ", "[removed]"},
        TextCase{"CookieHeader", "Cookie: session=abc123; theme=dark", "Cookie: [removed]; theme=dark"},
        TextCase{"CaseAndBlanks", "TOKEN = abc, next", "TOKEN = [removed], next"},
        TextCase{"LongerWordsKeepTheirName", "confirm_password:xyz;", "confirm_password:[removed];"},
        TextCase{"QuotedJson", R"({"password": "hunter2", "user": "sam"})",
                 R"({"password": "[removed]", "user": "sam"})"},
        TextCase{"WordWithoutSeparatorIsKept", "passwords changed: 3", "passwords changed: 3"},
        TextCase{"SeparatorDoesNotCrossALineBreak", "field token:\n------", "field token:\n------"}),
    [](const auto& info) { return info.param.name; });

class LogQueryTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogQueryTable, RemovesKeyLikeValues) { EXPECT_EQ(scrub_query_values(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Log, LogQueryTable,
    ::testing::Values(TextCase{"Empty", "", ""},
                      TextCase{"OrdinaryParametersKept", "page=2&q=rent&show=all", "page=2&q=rent&show=all"},
                      TextCase{"KeyAndToken", "key=abc&key_token=xyz&page=2",
                               "key=[removed]&key_token=[removed]&page=2"},
                      TextCase{"ApiKeyPasswordSecret", "api_key=a&password=b&client_secret=c",
                               "api_key=[removed]&password=[removed]&client_secret=[removed]"},
                      TextCase{"PercentEncodedName", "access%5Ftoken=1", "access%5Ftoken=[removed]"},
                      TextCase{"NameWithoutValueKept", "token&x=1", "token&x=1"}),
    [](const auto& info) { return info.param.name; });

class LogEscapeTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogEscapeTable, PutsTextOnOneLine) {
  std::string escaped = escape_control_characters(GetParam().input);
  EXPECT_EQ(escaped, GetParam().expected);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Log, LogEscapeTable,
    ::testing::Values(TextCase{"LineBreaks", "a\nb\r\nc", "a\\nb\\r\\nc"}, TextCase{"Tab", "a\tb", "a\\tb"},
                      TextCase{"OtherControls", std::string("\x1b[31m\x7f", 6) + std::string(1, '\0'),
                               "\\x1b[31m\\x7f\\x00"},
                      TextCase{"UnicodeLineSeparators", "a\u2028b\u2029c\u0085d", "a\\u2028b\\u2029c\\u0085d"},
                      TextCase{"PrintableTextKept", "Café – ok \\n", "Café – ok \\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
