// Template failures: every syntax and render error names the template and
// line, and strict mode refuses unknown names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "web/template/environment.hpp"

namespace quorva::tmpl {
namespace {

const std::string kFixtures = std::string(QUORVA_FIXTURES) + "/templates";

// One row of a table: template text and the whole message it must produce, compared word for word.
struct ErrorCase {
  const char* source;
  const char* message;
};

// GoogleTest finds this overload through the type's namespace and prints the template source for a
// failing row, where it would otherwise dump the bytes of two pointers.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.source; }

// Gives back the message as text, so a template that wrongly succeeds shows up as a mismatch with
// "(no error)". Only TemplateError is caught; another exception type fails the test by escaping.
std::string error_of(const Environment& env, const std::string& source, const Value& context = Value::object()) {
  try {
    env.render_string(source, context);
  } catch (const TemplateError& error) {
    return error.what();
  }
  return "(no error)";
}

// An empty class of its own for each table, because a suite instantiated with one table would run
// its test body on the rows of both if they shared it.
class TemplateSyntaxErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(TemplateSyntaxErrorTest, NamesTheLine) {
  // No root and no strict mode are needed, since these sources must fail before a variable is
  // looked up.
  EXPECT_EQ(error_of(Environment(), GetParam().source), GetParam().message);
}

const ErrorCase kSyntaxErrors[] = {
    {"a\n{% if x %}\nb", "<string>:2: 'if' is never closed (expected 'endif')"},
    {"{% for x in xs %}\n{% if x %}{% endfor %}",
     "<string>:2: unexpected 'endfor': 'if' from line 2 is still open (expected 'endif')"},
    {"a\n\n{% endif %}", "<string>:3: unexpected 'endif'"},
    {"{% else %}", "<string>:1: unexpected 'else'"},
    {"x\n{% frobnicate %}", "<string>:2: unknown tag 'frobnicate'"},
    {"{{ 1 + }}", "<string>:1: unexpected end of output tag '}}'"},
    {"line\n{{ a b }}", "<string>:2: expected end of output tag '}}', found 'b'"},
    {"{{ x", "<string>:1: '{{' is never closed"},
    {"{% if x", "<string>:1: '{%' is never closed"},
    {"\n{# note", "<string>:2: comment is never closed"},
    {"{{ 'abc }}", "<string>:1: string literal is never closed"},
    {"{{ a ; b }}", "<string>:1: unexpected character ';'"},
    {"{% block a %}{% endblock %}\n{% block a %}{% endblock %}", "<string>:2: block 'a' is defined twice"},
    {"{% block a %}{% endblock b %}", "<string>:1: 'endblock b' closes block 'a'"},
    {"{% if x %}{% extends 'a' %}{% endif %}", "<string>:1: 'extends' must be at the top level of a template"},
    {"{{ 1 < 2 < 3 }}", "<string>:1: chained comparisons are not supported: write 'a < b and b < c'"},
    {"{% macro m(a=1, b) %}{% endmacro %}",
     "<string>:1: macro parameter 'b' without a default follows one with a default"},
    {"{% raw %}\nnever closed", "<string>:1: 'raw' is never closed (expected 'endraw')"},
    {"{{ f(a=1, 2) }}", "<string>:1: positional argument follows keyword argument"},
    {"{% call m() %}{% endcall %}", "<string>:1: the 'call' tag is not supported"},
};
// Each row becomes a test of its own, so one wrong message doesn't hide the others.
INSTANTIATE_TEST_SUITE_P(Syntax, TemplateSyntaxErrorTest, testing::ValuesIn(kSyntaxErrors));

class TemplateRenderErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(TemplateRenderErrorTest, NamesTheLine) {
  Environment env(kFixtures);
  // Without strict mode the rows that expect "is undefined" for a plain name would render as
  // empty.
  env.set_strict(true);
  // The return type must be written out, because a body that only throws would be deduced as void.
  // Its runtime_error has to come back as a TemplateError with the function's name and a line.
  env.add_function("explode", [](const Arguments&) -> Value { throw std::runtime_error("boom"); });
  // One integer, one string and one dict, enough to provoke each type message in the table: n() is
  // not callable, and d.missing() names the dict.
  const Value context = Value::parse(R"({"n": 3, "s": "text", "d": {"k": 1}})");
  EXPECT_EQ(error_of(env, GetParam().source, context), GetParam().message);
}

const ErrorCase kRenderErrors[] = {
    {"ok\n{{ nope }}", "<string>:2: 'nope' is undefined"},
    {"{% if nope %}{% endif %}", "<string>:1: 'nope' is undefined"},
    {"\n\n{{ s|frobnicate }}", "<string>:3: unknown filter 'frobnicate'"},
    {"{{ n() }}", "<string>:1: 'n' is not callable"},
    {"{{ nope() }}", "<string>:1: 'nope' is undefined"},
    {"{{ d.missing() }}", "<string>:1: 'dict' object has no method 'missing'"},
    {"{{ d.missing.x() }}", "<string>:1: cannot call 'x' on an undefined value"},
    {"{{ n.upper() }}", "<string>:1: 'int' object has no method 'upper'"},
    {"{{ 1 / 0 }}", "<string>:1: division by zero"},
    {"{{ 's' - 1 }}", "<string>:1: unsupported operand types for -: 'str' and 'int'"},
    {"{{ 's' < 1 }}", "<string>:1: cannot compare 'str' with 'int'"},
    {"{% for x in n %}{% endfor %}", "<string>:1: 'int' object is not iterable"},
    {"\n{% include 'missing.html' %}", "<string>:2: template 'missing.html' not found"},
    {"{% extends 'missing.html' %}", "<string>:1: template 'missing.html' not found"},
    {"{% import 'macros.html' as m %}\n{{ m.broken() }}", "macros.html:4: unknown filter 'no_such_filter'"},
    {"{% import 'macros.html' as m %}{{ m.nothing() }}", "<string>:1: 'macros.html' has no macro named 'nothing'"},
    {"{% from 'macros.html' import nothing %}", "<string>:1: 'macros.html' has no macro or value named 'nothing'"},
    {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", "<string>:1: macro 'm' takes 1 arguments, got 2"},
    {"{% macro m(a) %}{% endmacro %}{{ m(b=2) }}", "<string>:1: macro 'm' has no parameter 'b'"},
    {"{{ super() }}", "<string>:1: super() is only available inside a block"},
    {"{% block b %}{{ super() }}{% endblock %}", "<string>:1: block 'b' has no parent block for super()"},
    {"{% macro r() %}{{ r() }}{% endmacro %}{{ r() }}",
     "<string>:1: templates nest too deeply (a recursive include, import, extends or macro?)"},
    {"{{ explode() }}", "<string>:1: explode() failed: boom"},
    {"{{ range(1, 2, 0) }}", "<string>:1: range(): range() step must not be zero"},
    {"{{ s|replace('t') }}", "<string>:1: filter 'replace': replace needs the old and the new text"},
    {"{% set n.x = 1 %}", "<string>:1: cannot set 'n.x': 'n' is not a value set in this template (use namespace())"},
    {"{% for a, b in [[1, 2, 3]] %}{% endfor %}", "<string>:1: cannot unpack a 'list' into 2 names"},
};
INSTANTIATE_TEST_SUITE_P(Render, TemplateRenderErrorTest, testing::ValuesIn(kRenderErrors));

TEST(TemplateErrors, UndefinedNameIsEmptyWhenNotStrict) {
  Environment env;
  // Besides the plain name, an attribute of an undefined value is also empty, and an undefined
  // condition counts as false.
  EXPECT_EQ(env.render_string("[{{ nope }}][{{ nope.x }}]{% if nope %}x{% endif %}", {}), "[][]");
}

TEST(TemplateErrors, RenderingAnUnknownTemplateNamesIt) {
  Environment env;
  // The inner catch checks the message and rethrows, so the outer check still sees the exception
  // and also fails if none was thrown.
  EXPECT_THROW(
      {
        try {
          env.render("missing.html", {});
        } catch (const TemplateError& error) {
          // There is no line number here, because the name was asked for by the caller and not by
          // a tag in a template.
          EXPECT_STREQ(error.what(), "missing.html: template not found");
          throw;
        }
      },
      TemplateError);
}

TEST(TemplateErrors, SyntaxErrorInAnyFileStopsLoadingWithItsPath) {
  // The process id keeps test programs running at the same time out of each other's folder, and
  // the removal below clears what an earlier run with the same id may have left.
  const auto root = std::filesystem::temp_directory_path() / ("quorva-template-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "auth");
  // Each stream is a temporary that closes at the end of its statement, so the files are fully
  // written before an Environment reads them.
  std::ofstream(root / "good.html") << "fine {{ x }}\n";
  std::ofstream(root / "auth" / "login.html") << "<form>\n{% for f in fields %}\n{{ f }}\n</form>\n";
  // The content is an unclosed tag on purpose: if this file were loaded, it would raise an error
  // of its own.
  std::ofstream(root / ".hidden.swp") << "{% if";  // editor leftovers are skipped
  try {
    Environment env(root);
    ADD_FAILURE() << "a syntax error must stop loading";
  } catch (const TemplateError& error) {
    EXPECT_STREQ(error.what(), "auth/login.html:2: 'for' is never closed (expected 'endfor')");
  }
  // With the bad file gone, the same folder must load. Only good.html is listed, so neither the
  // hidden file nor the now empty auth folder counts.
  std::filesystem::remove(root / "auth" / "login.html");
  Environment env(root);
  EXPECT_EQ(env.template_names(), std::vector<std::string>{"good.html"});
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorva::tmpl
