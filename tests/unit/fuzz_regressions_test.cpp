// Inputs the fuzz targets (fuzz/) found to break something, kept here so the ordinary build
// checks them for good. Each is also in the target's corpus under fuzz/corpus/.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "web/flash.hpp"
#include "web/forms.hpp"
#include "web/template/environment.hpp"

namespace quorva {
namespace {

// A flash message quotes what was typed (a contact's or account's name), and a form need not be
// UTF-8. Encoding it threw after the handler had committed its work, so the answer was a bare 500.
TEST(FuzzRegressions, FlashMessagesWithBytesThatAreNotUtf8MakeACookie) {
  struct Case {
    std::string message;
    std::string expected;  // what reading the cookie back gives
  };
  for (const auto& [message, expected] : std::vector<Case>{
           {"Caf\xE9 Ponsonby added.", "Caf\xEF\xBF\xBD Ponsonby added."},
           {"{\"m\xE5ssage\": \"x\"}", "{\"m\xEF\xBF\xBDssage\": \"x\"}"},
           {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
           {"cut \xE2\x82", "cut \xEF\xBF\xBD"},
       }) {
    std::string cookie;
    ASSERT_NO_THROW(cookie = web::flash::encode(web::Flash{message, "warning"})) << message;
    const auto back = web::flash::decode(cookie);
    ASSERT_TRUE(back.has_value()) << message;
    EXPECT_EQ(expected, back->message);
    EXPECT_EQ("warning", back->level);
  }
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What a template failed with, or "(rendered)".
std::string template_outcome(const std::string& source) {
  try {
    tmpl::Environment().render_string(source, tmpl::Value::object());
  } catch (const tmpl::TemplateError& error) {
    return error.what();
  }
  return "(rendered)";
}

// Deep nesting overflowed the parser's stack, a repetition of a huge count ran until memory ran
// out, and repeating nothing a huge number of times looped for hours; the first two now fail
// with a TemplateError, the last renders nothing at once, and the nesting a page uses renders.
TEST(FuzzRegressions, TemplatesNestedTooDeeplyOrRepeatedTooOftenFailWithAnError) {
  struct Case {
    std::string source;
    std::string outcome;
  };
  const std::string too_deep = "<string>:1: tags or expressions nested too deeply";
  for (const auto& [source, outcome] : std::vector<Case>{
           {"{{ " + repeated("(", 3000) + "1" + repeated(")", 3000) + " }}", too_deep},
           {"{{ " + repeated("-", 6000) + "1 }}", too_deep},
           {"{{ " + repeated("not ", 3000) + "1 }}", too_deep},
           {"{{ " + repeated("[", 3000) + repeated("]", 3000) + " }}", too_deep},
           {"{{ " + repeated("1 if 1 else ", 3000) + "1 }}", too_deep},
           {repeated("{% if 1 %}", 2000), too_deep},
           {"{{ \"ab\" * 100000000000 }}", "<string>:1: repetition is too long"},
           {"{{ [1, 2] * 99999999 }}", "<string>:1: repetition is too long"},
           {"{{ " + repeated("(", 40) + "1" + repeated(")", 40) + " }}", "(rendered)"},
           {repeated("{% if 1 %}", 40) + repeated("{% endif %}", 40), "(rendered)"},
           {"{{ \"-\" * 40 }}{{ [0] * 1000 }}", "(rendered)"},
           {"{{ [1, 2] * 0 * 299901000000 }}{{ \"\" * 299901000000 }}", "(rendered)"},  // looped 3e11 times
       }) {
    EXPECT_EQ(outcome, template_outcome(source)) << source.substr(0, 40);
  }
}

// form_number checked the number's shape with std::regex, which recurses once per character: a
// form field of a few hundred thousand digits overflowed the stack and took the server down.
TEST(FuzzRegressions, LongNumbersInFormsAreReadWithoutRecursion) {
  struct Case {
    std::string text;
    double expected;
  };
  for (const auto& [text, expected] : std::vector<Case>{
           {std::string(1000000, '1'), -1},              // beyond a double: the fallback
           {"0." + std::string(1000000, '0') + "1", 0},  // too small for a double: zero
           {"$1,000." + std::string(500000, '5'), 1000.5555555555555},
           {std::string(1000000, '1') + "x", -1},
           {"", -1},
           {".", -1},
           {"5.", 5},
           {"-.5e1", -1},  // an exponent is not money
           {"1e", -1},
           {"+-1", -1},
       }) {
    EXPECT_DOUBLE_EQ(expected, web::form_number(text, -1)) << text.substr(0, 20);
  }
}

}  // namespace
}  // namespace quorva
