// How template values print: Python's str() layout for numbers, HTML
// escaping, markup and truthiness.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "web/template/value.hpp"

namespace quorva::tmpl {
namespace {

// Checks the value layer under the templates directly, without rendering one. Values are built by
// hand, from JSON or through the markup and undefined helpers, then turned into text, appended as
// escaped output or tested for truth. Text conversion leaves quotes and tags alone; escaping
// happens only when output is appended.
TEST(TemplateValue, FloatsPrintLikePython) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},
      {12.5, "12.5"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1200.0, "1200.0"},
      {100000.0, "100000.0"},
      {123456789012345.6, "123456789012345.6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  // Texts are compared, not doubles, so nan and the sign of -0.0 can be checked.
  for (const auto& [value, expected] : cases) EXPECT_EQ(format_float(value), expected) << value;
}

TEST(TemplateValue, TextAndOutputOfEachKind) {
  EXPECT_EQ(to_text(Value(nullptr)), "None");
  EXPECT_EQ(to_text(undefined_value()), "");
  // A string holding an apostrophe is printed in double quotes, as Python's repr does.
  EXPECT_EQ(to_text(Value::parse(R"({"a": [1, "it's", true]})")), R"({'a': [1, "it's", True]})");
  std::string out;
  append_output(out, Value("<a href='x'>&\"</a>"));
  append_output(out, markup("<br>"));
  append_output(out, Value(3));
  EXPECT_EQ(out, "&lt;a href=&#39;x&#39;&gt;&amp;&#34;&lt;/a&gt;<br>3");
}

// An extra key or a non-string value makes the object an ordinary dict, and markup_text on a plain
// string gives empty text.
TEST(TemplateValue, MarkupIsOnlyTheExactMarkedShape) {
  EXPECT_TRUE(is_markup(markup("<b>")));
  EXPECT_EQ(markup_text(markup("<b>")), "<b>");
  EXPECT_FALSE(is_markup(Value::parse(R"({"__markup__": "<b>", "other": 1})")));
  EXPECT_FALSE(is_markup(Value::parse(R"({"__markup__": 5})")));
  EXPECT_EQ(markup_text(Value("<b>")), "");
}

// Markup is judged by its text, although as an object it is never empty.
TEST(TemplateValue, TruthinessFollowsPython) {
  for (const char* falsy : {"null", "false", "0", "0.0", "\"\"", "[]", "{}", R"({"__markup__": ""})"}) {
    EXPECT_FALSE(is_truthy(Value::parse(falsy))) << falsy;
  }
  for (const char* truthy : {"true", "-1", "0.5", "\" \"", "[0]", R"({"a": null})", R"({"__markup__": "x"})"}) {
    EXPECT_TRUE(is_truthy(Value::parse(truthy))) << truthy;
  }
  EXPECT_FALSE(is_truthy(undefined_value()));
  EXPECT_TRUE(is_undefined(undefined_value()));
  EXPECT_FALSE(is_undefined(Value(nullptr)));
}

}  // namespace
}  // namespace quorva::tmpl
