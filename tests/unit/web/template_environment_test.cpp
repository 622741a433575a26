// The template engine over a folder of templates: extends/block/super,
// include, import, and what the application registers (filters, functions,
// globals).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "web/template/environment.hpp"

namespace quorva::tmpl {
namespace {

// QUORVA_FIXTURES must be defined by the build as text naming the fixtures folder.
const std::string kFixtures = std::string(QUORVA_FIXTURES) + "/templates";

// Values chosen to exercise the templates: a javascript link that must come out as "#", labels and
// statuses with angle brackets, an ampersand in the company name, and a current path below
// /invoices that must still mark that link as current.
Value page_context() {
  return Value::parse(R"json({
    "nav": [{"href": "/invoices", "label": "Invoices"}, {"href": "javascript:alert(1)", "label": "<Bad>"}],
    "current_path": "/invoices/3",
    "company": "Kiwi & Co",
    "invoices": [{"number": "INV-1", "status": "paid"}, {"number": "INV-2", "status": "<due>"}]
  })json");
}

// The markup expected from the context above; a change to its links, labels or invoices must be
// matched here and in the rows below.
const std::string kNav =
    "<nav><a href=\"/invoices\" class=\"current\">Invoices</a><a href=\"#\">&lt;Bad&gt;</a></nav>\n";
const std::string kRows =
    "<p>1. INV-1 <span class=\"badge badge-info\">paid</span></p>"
    "<p>2. INV-2 <span class=\"badge badge-info\">&lt;due&gt;</span></p>";

class TemplateEnvironmentTest : public testing::Test {
 protected:
  // Strict mode makes an undefined name throw, so a fixture that loses a variable fails instead of
  // quietly rendering a gap.
  TemplateEnvironmentTest() : env_(kFixtures) { env_.set_strict(true); }
  Environment env_;
};

TEST_F(TemplateEnvironmentTest, LoadsEveryFileByRelativeName) {
  // Names are relative to the root, use forward slashes and are expected in alphabetical order. A
  // folder is not itself a template.
  EXPECT_EQ(env_.template_names(), (std::vector<std::string>{"layout.html", "macros.html", "nested/overdue.html",
                                                             "page.html", "partials/row.html"}));
  EXPECT_TRUE(env_.has_template("nested/overdue.html"));
  EXPECT_FALSE(env_.has_template("nested"));
}

TEST_F(TemplateEnvironmentTest, PageFillsLayoutBlocksWithSuperIncludeAndImportedMacro) {
  EXPECT_EQ(env_.render("page.html", page_context()), "<title>Invoices - Quorva</title>\n" + kNav +
                                                          "<main><h1>Invoices</h1>" + kRows +
                                                          "</main>\n<footer>&copy; Kiwi &amp; Co</footer>");
}

TEST_F(TemplateEnvironmentTest, ThirdLevelOverridesNestedBlockAndEmptiesAnother) {
  // The overdue badge lands between the heading and the rows, so replacing the inner block must
  // leave the rest of the content around it. The footer is overridden with nothing, yet its tags
  // remain because they belong to the layout.
  EXPECT_EQ(env_.render("nested/overdue.html", page_context()),
            "<title>Invoices - Quorva</title>\n" + kNav + "<main><h1>Invoices</h1>" +
                "<span class=\"badge badge-warning\">overdue</span>" + kRows + "</main>\n<footer></footer>");
}

TEST_F(TemplateEnvironmentTest, RenderStringCanExtendIncludeAndImport) {
  const Value context = page_context();
  // The footer override wraps super() in brackets, which shows that the parent's text is inserted
  // in place and not escaped a second time.
  EXPECT_EQ(env_.render_string("{% extends 'layout.html' %}{% block title %}T{% endblock %}"
                               "{% block content %}C{% endblock %}{% block footer %}[{{ super() }}]{% endblock %}",
                               context),
            "<title>T</title>\n" + kNav + "<main>C</main>\n<footer>[&copy; Kiwi &amp; Co]</footer>");
  EXPECT_EQ(env_.render_string("{% from 'macros.html' import badge %}{% for inv in invoices %}"
                               "{% include 'partials/row.html' %}{% endfor %}",
                               context),
            "<p>1. INV-1 <span class=\"badge badge-info\">paid</span></p>"
            "<p>2. INV-2 <span class=\"badge badge-info\">&lt;due&gt;</span></p>")
      << "the included row sees the loop and the macro imported by the page including it";
  // A missing include marked to be ignored adds nothing. Given a list, the first template that
  // exists is used, and macros.html prints only a newline because defining macros gives no output.
  EXPECT_EQ(
      env_.render_string("[{% include 'nope.html' ignore missing %}]{% include ['nope.html', 'macros.html'] %}", {}),
      "[]\n");
}

TEST_F(TemplateEnvironmentTest, IncludeSeesSetValuesUnlessWithoutContext) {
  // CONTEXT is a placeholder, not template syntax; the helper below swaps its 7 characters for the
  // clause under test, so both renders share one source.
  const std::string source =
      "{% from 'macros.html' import badge %}{% set inv = {'number': 'N', 'status': 's'} %}"
      "{% for x in [1] %}{% include 'partials/row.html' CONTEXT %}{% endfor %}";
  auto with = [&](const std::string& clause) {
    std::string text = source;
    text.replace(text.find("CONTEXT"), 7, clause);
    return text;
  };
  // The row finds inv, which was set outside the for loop, as well as the loop counter and the
  // imported badge macro.
  EXPECT_EQ(env_.render_string(with(""), {}), "<p>1. N <span class=\"badge badge-info\">s</span></p>");
  try {
    // Strict mode from the fixture is what turns the hidden loop into an error. The failure line
    // is reached only if nothing is thrown, and the message must name the included file, not the
    // outer text.
    env_.render_string(with("without context"), {});
    ADD_FAILURE() << "without context the row cannot see the loop";
  } catch (const TemplateError& error) {
    EXPECT_STREQ(error.what(), "partials/row.html:1: 'loop' is undefined");
  }
}

TEST(TemplateEnvironment, EmptyOrAbsentRootHasNoTemplates) {
  // A root that doesn't exist counts as empty and does not throw, and text can be rendered with no
  // root at all.
  EXPECT_TRUE(Environment().template_names().empty());
  EXPECT_TRUE(Environment("/nonexistent/quorva/templates").template_names().empty());
  EXPECT_EQ(Environment().render_string("ok", {}), "ok");
}

TEST(TemplateEnvironment, FiltersAndFunctionsReceivePositionalAndKeywordArguments) {
  Environment env;
  // The piped value arrives as input and isn't counted among the arguments, so in 3|money(0,
  // symbol='NZ$') positional[0] is the 0 for places, giving NZ$3.
  env.add_filter("money", [](const Value& input, const Arguments& args) {
    const std::string symbol = args.keyword.value("symbol", std::string("$"));
    const int places = args.positional.empty() ? 2 : args.positional[0].get<int>();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%.*f", symbol.c_str(), places, input.get<double>());
    return Value(buffer);
  });
  env.add_function("icon", [](const Arguments& args) {
    // The name is required, since at() throws without it; the size falls back to 18. Returning
    // markup() keeps the tags from being escaped in the output, as a plain string would be.
    const std::string name = args.positional.at(0).get<std::string>();
    const int size = args.positional.size() > 1 ? args.positional[1].get<int>() : 18;
    const std::string css = args.keyword.value("class_name", std::string("icon"));
    return markup("<svg class=\"" + css + "\" width=\"" + std::to_string(size) + "\" data-name=\"" + name +
                  "\"></svg>");
  });
  // Reports the type that the filter receives, which makes the handling of missing values visible
  // in the output below.
  env.add_filter("kind", [](const Value& input, const Arguments&) { return Value(input.type_name()); });
  EXPECT_EQ(env.render_string("{{ 12.5|money }} {{ 3|money(0, symbol='NZ$') }}", {}), "$12.50 NZ$3");
  EXPECT_EQ(env.render_string("{{ icon('home') }}{{ icon('bank', 20, class_name='big') }}", {}),
            "<svg class=\"icon\" width=\"18\" data-name=\"home\"></svg>"
            "<svg class=\"big\" width=\"20\" data-name=\"bank\"></svg>");
  EXPECT_EQ(env.render_string("{{ missing|kind }} {{ d.missing|kind }}", Value::parse(R"({"d": {}})")), "null null")
      << "registered filters see null, never the engine's undefined";
}

TEST(TemplateEnvironment, RegisteredFilterOverridesBuiltinAndGlobalsYieldToContext) {
  Environment env;
  // A registered filter replaces the built-in of the same name, whereas a global is only a
  // default: the caller's own app_name wins.
  env.add_filter("upper", [](const Value&, const Arguments&) { return Value("custom"); });
  env.add_global("app_name", "Quorva");
  env.add_global("brand", Value::parse(R"({"primary": "#1A3A2A"})"));
  EXPECT_EQ(env.render_string("{{ 'x'|upper }} {{ app_name }} {{ brand.primary }}", {}), "custom Quorva #1A3A2A");
  EXPECT_EQ(env.render_string("{{ app_name }}", Value::parse(R"({"app_name": "Mine"})")), "Mine");
}

TEST(TemplateEnvironment, ConcurrentRendersGiveTheSameOutput) {
  Environment env(kFixtures);
  const Value context = page_context();
  // The reference output is rendered once before any thread starts, using the template with the
  // deepest inheritance.
  const std::string expected = env.render("nested/overdue.html", context);
  std::vector<std::thread> threads;
  // One slot per thread, so the counters need no lock; they are read only after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference, which holds because the threads are joined before those variables go
    // out of scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (env.render("nested/overdue.html", context) != expected) ++mismatches[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quorva::tmpl
