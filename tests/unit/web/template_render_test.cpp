// Rendering behaviour of the template engine, as a table of
// {template, context, expected output} rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/template/environment.hpp"

namespace quorva::tmpl {
namespace {

// Feeds small templates through a fresh environment and compares the whole output text with the
// expected string. Rows are grouped into one array per language area, and each array is handed to
// the same parameterised fixture. Two test bodies share that fixture, so a row runs once with
// default settings and once in strict mode, and a new row has to give the same text in both. The
// context is JSON, and an object whose single key is __markup__ with a string value stands for
// ready-made HTML that printing leaves unescaped.
struct Case {
  const char* source;
  const char* context;  // JSON
  const char* expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Case. Without it a row would be listed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

class TemplateRenderTest : public testing::TestWithParam<Case> {};

TEST_P(TemplateRenderTest, RendersAsExpected) {
  const Case& c = GetParam();
  // The environment is local to one row, so the strict flag set in the other test body cannot
  // carry over to this one.
  Environment env;
  // The context text is parsed anew for each run. Comparison is exact, so stray spaces and
  // newlines in a row count.
  EXPECT_EQ(env.render_string(c.source, Value::parse(c.context)), c.expected) << "template: " << c.source;
}

// The same rows must pass with strict mode on: none of them uses an unknown
// top-level name outside `is defined` / `default`.
TEST_P(TemplateRenderTest, StrictModeAgrees) {
  const Case& c = GetParam();
  Environment env;
  // Strict mode has to be set before rendering. Missing fields of a known name still render as
  // empty here: rows such as user.missing.deeper pass in both modes.
  env.set_strict(true);
  EXPECT_EQ(env.render_string(c.source, Value::parse(c.context)), c.expected) << "template: " << c.source;
}

// Plain text is escaped once, and mixing it with markup escapes only the plain side: markup <br>
// plus the text & gives <br>&amp;. Escaping twice changes nothing, since the first escape already
// yields markup. When a list and its separator are both plain, the joined text stays plain and is
// escaped on printing. In the truncate row the ending <i> counts as three characters before
// escaping, so 14 - 3 = 11 characters remain, exactly <b>Bold</b>, with tags counted as text.
const Case kEscaping[] = {
    {"{{ s }}", R"({"s": "<a href=\"x\">Tom & 'Jo'</a>"})",
     "&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jo&#39;&lt;/a&gt;"},
    {"<p>{{ s }}</p>", R"({"s": "plain"})", "<p>plain</p>"},
    {"{{ m }}", R"({"m": {"__markup__": "<b>bold</b>"}})", "<b>bold</b>"},
    {"{{ s|safe }}", R"({"s": "<i>x</i>"})", "<i>x</i>"},
    {"{{ s|e }}{{ s|escape|e }}", R"({"s": "<"})", "&lt;&lt;"},
    {"{{ m ~ s }}", R"({"m": {"__markup__": "<b>"}, "s": "<i>"})", "<b>&lt;i&gt;"},
    {"{{ s ~ s }}", R"({"s": "<"})", "&lt;&lt;"},
    {"{{ m + s }}", R"({"m": {"__markup__": "<br>"}, "s": "&"})", "<br>&amp;"},
    {"{{ [m, s]|join(', ') }}", R"({"m": {"__markup__": "<br>"}, "s": "<i>"})", "<br>, &lt;i&gt;"},
    {"{{ ['<a>', 'b']|join('<') }}", "{}", "&lt;a&gt;&lt;b"},
    // Filters that keep markup escape the plain text they put into it, and look for plain text
    // as it is written in the markup.
    {"{{ ['<a>', 'b']|join(m) }}", R"({"m": {"__markup__": "<br>"}})", "&lt;a&gt;<br>b"},
    {"{{ m|replace('X', s) }}", R"({"m": {"__markup__": "<b>X</b>"}, "s": "<i>"})", "<b>&lt;i&gt;</b>"},
    {"{{ m|replace('&', 'and') }}", R"({"m": {"__markup__": "<b>A &amp; B</b>"}})", "<b>A and B</b>"},
    {"{{ m|replace('X', n) }}", R"({"m": {"__markup__": "<b>X</b>"}, "n": {"__markup__": "<i>"}})", "<b><i></b>"},
    {"{{ m|truncate(14, true, s, 0) }}", R"({"m": {"__markup__": "<b>Bold</b> and more"}, "s": "<i>"})",
     "<b>Bold</b>&lt;i&gt;"},
    {"{% if m %}yes{% endif %}{% if e %}no{% endif %}", R"({"m": {"__markup__": "x"}, "e": {"__markup__": ""}})",
     "yes"},
    {"{{ 'x'|safe|upper }}", "{}", "X"},
};
// The first argument becomes the prefix of the test names and must be unique for this fixture.
// Rows are numbered by position, so inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Escaping, TemplateRenderTest, testing::ValuesIn(kEscaping));

// Whole floats keep their .0 while integers do not, and floats turn to exponent form at 1e16 and
// below 0.0001. Strings inside a printed list or dict get Python-style quotes, which output
// escaping then turns into &#39;. Adjacent string literals join, so 'a' 'b' prints ab. The last
// row holds the largest unsigned 64-bit integer, which must print exactly and not pass through a
// double.
const Case kLiteralsAndPrinting[] = {
    {"{{ 1 }} {{ -3 }} {{ 1.0 }} {{ 12.5 }} {{ 0.1 + 0.2 }}", "{}", "1 -3 1.0 12.5 0.30000000000000004"},
    {"{{ 1e16 }} {{ 0.0001 }} {{ 0.00001 }} {{ 100000.0 }}", "{}", "1e+16 0.0001 1e-05 100000.0"},
    {"{{ true }} {{ False }} {{ none }} {{ None }}", "{}", "True False None None"},
    {"{{ [1, 'a', none] }} {{ {'k': 'v'} }}", "{}", "[1, &#39;a&#39;, None] {&#39;k&#39;: &#39;v&#39;}"},
    {"{{ 'a' 'b' }}{{ \"q\\\"\" }}{{ 'tab\\tnew\\nline' }}", "{}", "abq&#34;tab\tnew\nline"},
    {"{{ 1_000 }}", "{}", "1000"},
    {"{{ x }}", R"({"x": 2.0})", "2.0"},
    {"{{ x }}", R"({"x": 18446744073709551615})", "18446744073709551615"},
};
// The prefix is shorter than the array name, so a test filter has to use Literals.
INSTANTIATE_TEST_SUITE_P(Literals, TemplateRenderTest, testing::ValuesIn(kLiteralsAndPrinting));

// Division follows Python: // rounds down and % takes the sign of the divisor. So -7 // 2 is -4,
// -7 % 3 is 2 because -7 = 3 * -3 + 2, and 7 % -3 is -2. A single slash gives a float even when it
// divides evenly, as 4 / 2 prints 2.0. Adding 1 to the largest signed 64-bit integer moves to a
// float instead of wrapping round. In %05.1f the width covers the whole number, so 3.1 becomes
// 003.1.
const Case kArithmetic[] = {
    {"{{ 7 // 2 }} {{ 7 / 2 }} {{ 7 % 3 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 7 % -3 }}", "{}", "3 3.5 1 -4 2 -2"},
    {"{{ 2 ** 10 }} {{ 2 ** -1 }} {{ 4 / 2 }} {{ 7.5 // 2 }}", "{}", "1024 0.5 2.0 3.0"},
    {"{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 10 - 2 - 3 }}", "{}", "7 9 5"},
    {"{{ 'ab' * 2 }} {{ 'a' + 'b' }} {{ [1] + [2] }}", "{}", "abab ab [1, 2]"},
    {"{{ 1 ~ 2 ~ 'x' }} {{ 'n=' ~ 1.5 }} {{ 'v=' ~ none }}", "{}", "12x n=1.5 v=None"},
    {"{{ -x }} {{ - (1 + 2) }}", R"({"x": 4})", "-4 -3"},
    {"{{ 9223372036854775807 + 1 }}", "{}", "9.223372036854776e+18"},
    {"{{ '%s has %d items, %.2f%%' % ('cart', 3, 12.345) }}", "{}", "cart has 3 items, 12.35%"},
    {"{{ '%05.1f|%-4s|%4s' % (3.14159, 'a', 'b') }}", "{}", "003.1|a   |   b"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, TemplateRenderTest, testing::ValuesIn(kArithmetic));

// The operators and / or return one of their operands, not a boolean: 0 or 'y' gives y, and '' or
// 0 gives 0. A conditional without else prints nothing when its test fails. A name whose value is
// null counts as defined; only an absent one does not. Membership in a dict looks at its keys, a
// dict also passes the sequence test, and markup counts as a string that equals plain text with
// the same characters.
const Case kComparisonAndLogic[] = {
    {"{{ 1 == 1.0 }} {{ 'a' != 'b' }} {{ 2 < 10 }} {{ 'b' > 'a' }} {{ [1, 2] < [1, 3] }}", "{}",
     "True True True True True"},
    {"{{ 1 and 'x' }} {{ 0 or 'y' }} {{ '' or 0 }} {{ not [] }}", "{}", "x y 0 True"},
    {"{{ 'ell' in 'hello' }} {{ 2 in [1, 2] }} {{ 'k' in d }} {{ 'z' not in d }}", R"({"d": {"k": 1}})",
     "True True True True"},
    {"{{ 'a' if x else 'b' }} {{ 'a' if not x else 'b' }}", R"({"x": 0})", "b a"},
    {"[{{ 'a' if x }}]", R"({"x": false})", "[]"},
    {"{% if x is defined %}d{% endif %}{% if y is not defined %}u{% endif %}", R"({"x": null})", "du"},
    {"{{ x is none }} {{ 1 is number }} {{ 'a' is string }} {{ d is mapping }} {{ l is sequence }} {{ d is sequence }}",
     R"({"x": null, "d": {}, "l": []})", "True True True True True True"},
    {"{{ m is string }} {{ 3 is odd }} {{ 4 is even }} {{ 9 is divisibleby 3 }} {{ 9 is divisibleby(2) }}",
     R"({"m": {"__markup__": "x"}})", "True True True True False"},
    {"{{ x is not none and x > 1 }}", R"({"x": 5})", "True"},
    {"{{ 1 == true }} {{ 'a' == m }}", R"({"m": {"__markup__": "a"}})", "True True"},
};
INSTANTIATE_TEST_SUITE_P(Logic, TemplateRenderTest, testing::ValuesIn(kComparisonAndLogic));

// JSON keys are strings, so d[1] has to find the key "1". Text is indexed by character and not by
// byte: the last element of 'āēī' is ī, which takes two bytes in UTF-8. Any step into a missing
// field, a list index out of range or a null gives an empty result, and further steps from there
// stay empty. A key called items wins over the method of that name, and loop is an ordinary name
// outside a for block.
const Case kAccess[] = {
    {"{{ user.name }} {{ user['name'] }} {{ user.tags[0] }} {{ user.tags[-1] }} {{ user.tags.1 }}",
     R"({"user": {"name": "Ana", "tags": ["a", "b"]}})", "Ana Ana a b b"},
    {"{{ d[k] }} {{ d[1] }}", R"({"d": {"x": 1, "1": "one"}, "k": "x"})", "1 one"},
    {"{{ 'hello'[1] }} {{ 'hello'[1:3] }} {{ [1, 2, 3, 4][::2] }} {{ [1, 2, 3][::-1] }} {{ 'āēī'[-1] }}", "{}",
     "e el [1, 3] [3, 2, 1] ī"},
    {"[{{ user.missing }}][{{ user.missing.deeper }}][{{ user.tags[9] }}][{{ none_value.x }}]",
     R"({"user": {"tags": []}, "none_value": null})", "[][][][]"},
    {"{{ d.items }}", R"({"d": {"items": "lines"}})", "lines"},
    {"{{ loop }}", R"({"loop": "a context value"})", "a context value"},
};
INSTANTIATE_TEST_SUITE_P(Access, TemplateRenderTest, testing::ValuesIn(kAccess));

// Splitting on a given separator keeps empty fields, while splitting without one treats runs of
// spaces as a single gap and drops the ends. A limit counts cuts, not pieces: 'a-b-c'.split('-',
// 1) gives a and b-c. Calling get without a fallback returns none, which prints as None, unlike a
// missing field, which prints nothing.
const Case kMethods[] = {
    {"{{ p.startswith('/inv') }} {{ p.endswith(('.x', 'es')) }} {{ p.upper() }} {{ '  a '.strip() }}",
     R"({"p": "/invoices"})", "True True /INVOICES a"},
    {"{{ 'a,b,,c'.split(',') }} {{ ' a  b '.split() }} {{ 'a-b-c'.split('-', 1) }}", "{}",
     "[&#39;a&#39;, &#39;b&#39;, &#39;&#39;, &#39;c&#39;] [&#39;a&#39;, &#39;b&#39;] [&#39;a&#39;, &#39;b-c&#39;]"},
    {"{{ 'aXbX'.replace('X', '-') }} {{ 'xxa'.lstrip('x') }} {{ ', '.join(['a', 'b']) }}", "{}", "a-b- a a, b"},
    {"{{ d.get('a') }} {{ d.get('z', 'dflt') }} {{ d.get('z') }}", R"({"d": {"a": 1}})", "1 dflt None"},
    {"{% for k, v in d.items() %}{{ k }}={{ v }};{% endfor %} {{ d.keys()|list }} {{ d.values()|list }}",
     R"({"d": {"a": 1, "b": 2}})", "a=1;b=2; [&#39;a&#39;, &#39;b&#39;] [1, 2]"},
};
INSTANTIATE_TEST_SUITE_P(Methods, TemplateRenderTest, testing::ValuesIn(kMethods));

// By default the default filter replaces only undefined values, so '' and none pass through
// unchanged. A true second argument, also accepted as boolean=true, makes it replace falsy values
// too, which is why 0 becomes x in the last case of that row. A missing value is false in a
// condition, has length 0 and sends a for loop to its else branch.
const Case kUndefined[] = {
    {"[{{ user.nickname }}]", R"({"user": {}})", "[]"},
    {"{{ user.nickname|default('anon') }} {{ nothing|default('x') }} {{ nothing|d }}", R"({"user": {}})", "anon x "},
    {"{{ ''|default('x') }} {{ ''|default('x', true) }} {{ none|default('x') }} {{ 0|d('x', boolean=true) }}", "{}",
     " x None x"},
    {"{% if user.missing %}t{% else %}f{% endif %}", R"({"user": {}})", "f"},
    {"{{ user.missing is defined }} {{ user.missing is undefined }} {{ user.missing|length }}", R"({"user": {}})",
     "False True 0"},
    {"{% for x in user.missing %}x{% else %}empty{% endfor %}", R"({"user": {}})", "empty"},
    {"{{ nope is defined }} {{ nope.deep is defined }}", "{}", "False False"},
};
INSTANTIATE_TEST_SUITE_P(Undefined, TemplateRenderTest, testing::ValuesIn(kUndefined));

// In the first row each item prints index, index0 and value, so a gives 10a. Dicts are walked in
// key order, not in the order the JSON was written: b then a comes out as ab. A loop filter
// applies before loop.length is counted, so [1, 2, 3] filtered to values above 1 reports length 2.
// An inner loop has its own loop variable, and the outer one is back once it ends. The stop value
// of range is excluded.
const Case kLoops[] = {
    {"{% for x in xs %}{{ loop.index }}{{ loop.index0 }}{{ x }}{% if not loop.last %},{% endif %}{% endfor %}",
     R"({"xs": ["a", "b", "c"]})", "10a,21b,32c"},
    {"{% for x in xs %}{% if loop.first %}[{% endif %}{{ loop.length }}{{ loop.revindex }}{% if loop.last %}]{% endif "
     "%}{% endfor %}",
     R"({"xs": [1, 2]})", "[2221]"},
    {"{% for x in [] %}x{% else %}none{% endfor %}", "{}", "none"},
    {"{% for k in d %}{{ k }}{% endfor %}", R"({"d": {"b": 1, "a": 2}})", "ab"},
    {"{% for k, v in d|dictsort %}{{ k }}{{ v }}{% endfor %}", R"({"d": {"b": 1, "a": 2}})", "a2b1"},
    {"{% for a, b in [[1, 2], [3, 4]] %}{{ a + b }} {% endfor %}", "{}", "3 7 "},
    {"{% for x in range(3) %}{{ x }}{% endfor %}|{% for x in range(1, 7, 2) %}{{ x }}{% endfor %}|{% for x in range(3, "
     "0, -1) %}{{ x }}{% endfor %}",
     "{}", "012|135|321"},
    {"{% for row in rows %}{% for c in row %}{{ loop.index }}{% endfor %}/{{ loop.index }} {% endfor %}",
     R"({"rows": [[1, 2], [3]]})", "12/1 1/2 "},
    {"{% for x in xs if x > 1 %}{{ x }}{{ loop.length }} {% endfor %}", R"({"xs": [1, 2, 3]})", "22 32 "},
    {"{% for x in xs %}{{ loop.cycle('odd', 'even') }} {% endfor %}", R"({"xs": [1, 2, 3]})", "odd even odd "},
    {"{% for c in 'ab' %}{{ c }}.{% endfor %}", "{}", "a.b."},
};
INSTANTIATE_TEST_SUITE_P(Loops, TemplateRenderTest, testing::ValuesIn(kLoops));

// A for body has its own scope, so x set inside it is 1 again afterwards, whereas an if body
// shares the surrounding scope. Only a namespace attribute carries a total out of the loop: 0 + 1
// + 2 + 3 = 6. The block form of set escapes data as it captures and yields markup, so printing
// the result does not escape it a second time.
const Case kSetAndScoping[] = {
    {"{% set x = 1 %}{% for i in [1, 2] %}{% set x = i * 10 %}{{ x }} {% endfor %}{{ x }}", "{}", "10 20 1"},
    {"{% set x = 'outer' %}{% if true %}{% set x = 'inner' %}{% endif %}{{ x }}", "{}", "inner"},
    {"{% set ns = namespace(total=0) %}{% for i in [1, 2, 3] %}{% set ns.total = ns.total + i %}{% endfor %}{{ "
     "ns.total }}",
     "{}", "6"},
    {"{% set user = {'name': 'Ben'} %}{{ user.name }}", R"({"user": {"name": "Ana"}})", "Ben"},
    {"{% set a = [1, 2] %}{% set b = a %}{{ b|length }}", "{}", "2"},
    {"{% set html %}<b>{{ s }}</b>{% endset %}{{ html }}", R"({"s": "<x>"})", "<b>&lt;x&gt;</b>"},
    {"{% with a = 1, b = s %}{{ a }}{{ b }}{% endwith %}[{{ a is defined }}]", R"({"s": "z"})", "1z[False]"},
    {"{% set copy = user %}{% set user = 'x' %}{{ copy.name }}", R"({"user": {"name": "Ana"}})", "Ana"},
};
INSTANTIATE_TEST_SUITE_P(SetAndScoping, TemplateRenderTest, testing::ValuesIn(kSetAndScoping));

// A macro call returns markup, so its tags survive printing and nested calls, while its arguments
// are still escaped inside. An argument left out without a default is undefined, not an error.
// Bodies can read the context and names set at top level. In the tree row the macro calls itself:
// node 1 prints its children 2 and 3, and 3 prints 4, giving 1(2)(3(4)).
const Case kMacros[] = {
    {"{% macro greet(name, greeting='Hi') %}{{ greeting }}, {{ name }}!{% endmacro %}{{ greet('Ana') }} {{ "
     "greet('Ben', 'Yo') }} {{ greet(greeting='Hey', name='Cy') }}",
     "{}", "Hi, Ana! Yo, Ben! Hey, Cy!"},
    {"{% macro b(t) %}<b>{{ t }}</b>{% endmacro %}{{ b('<x>') }}|{{ b('y')|upper }}", "{}",
     "<b>&lt;x&gt;</b>|<B>Y</B>"},
    {"{% macro m(a, b) %}[{{ a }}|{{ b is defined }}]{% endmacro %}{{ m(1) }}", "{}", "[1|False]"},
    {"{% macro who() %}{{ company }}{% endmacro %}{{ who() }}", R"({"company": "Kiwi Ltd"})", "Kiwi Ltd"},
    {"{% macro tree(n) %}{{ n.v }}{% for c in n.kids %}({{ tree(c) }}){% endfor %}{% endmacro %}{{ tree(t) }}",
     R"({"t": {"v": 1, "kids": [{"v": 2, "kids": []}, {"v": 3, "kids": [{"v": 4, "kids": []}]}]}})", "1(2)(3(4))"},
    {"{% set label = 'L' %}{% macro show() %}{{ label }}{% endmacro %}{{ show() }}", "{}", "L"},
};
INSTANTIATE_TEST_SUITE_P(Macros, TemplateRenderTest, testing::ValuesIn(kMacros));

// A dash removes whitespace, newlines included, on its own side of the tag, and on raw tags it
// also trims the raw body. Without dashes, newlines next to tags stay, as the for row shows; only
// the newline ending the template is dropped. The closing }} has to be found by reading the
// expression: braces that close nested dicts must not end the tag, and braces inside a string must
// not open one.
const Case kWhitespaceCommentsRaw[] = {
    {"a  {%- if true -%}  b  {%- endif -%}  c", "{}", "abc"},
    {"<li>\n  {{- x -}}\n</li>", R"({"x": 1})", "<li>1</li>"},
    {"a {# a comment {{ x }} #}b {#- trimmed -#} c", "{}", "a bc"},
    {"{% raw %}{{ not evaluated }} {% if %}{% endraw %}", "{}", "{{ not evaluated }} {% if %}"},
    {"x {%- raw -%}  {{ y }}  {%- endraw -%} z", "{}", "x{{ y }}z"},
    {"line\n", "{}", "line"},
    {"{% for x in [1, 2] %}\n{{ x }}\n{% endfor %}", "{}", "\n1\n\n2\n"},
    {"{{ {'a': {'b': 1}}['a']['b'] }}", "{}", "1"},
    {"{ not a tag } {{ '{{' }}", "{}", "{ not a tag } {{"},
};
INSTANTIATE_TEST_SUITE_P(WhitespaceCommentsRaw, TemplateRenderTest, testing::ValuesIn(kWhitespaceCommentsRaw));

// Rounding sends exact halves to the even neighbour, so 2.5 gives 2.0 and 3.5 gives 4.0, while
// 2.675 is stored slightly below its written value and gives 2.67. The length given to truncate
// includes the dots: 9 leaves 6 characters, then cuts back to a whole word unless the second
// argument is true. Without a test name, select keeps truthy items. On text, urlencode keeps
// slashes and writes %20, but on a dict it builds a query string with + for spaces.
const Case kFilters[] = {
    {"{{ 'hello world'|capitalize }} {{ 'hello wORLD'|title }} {{ '  x  '|trim }} {{ 'xxhixx'|trim('x') }}", "{}",
     "Hello world Hello World x hi"},
    {"{{ xs|length }} {{ 'āb'|length }} {{ d|count }} {{ xs|first }} {{ xs|last }} {{ 'abc'|first }}",
     R"({"xs": [3, 1, 2], "d": {"a": 1}})", "3 2 1 3 2 a"},
    {"{{ xs|sort }} {{ xs|sort(reverse=true) }} {{ ['b', 'A', 'c']|sort }} {{ ['b', 'A']|sort(case_sensitive=true) }}",
     R"({"xs": [3, 1, 2]})", "[1, 2, 3] [3, 2, 1] [&#39;A&#39;, &#39;b&#39;, &#39;c&#39;] [&#39;A&#39;, &#39;b&#39;]"},
    {"{{ people|sort(attribute='age')|map(attribute='name')|join(', ') }}",
     R"({"people": [{"name": "Ana", "age": 40}, {"name": "Ben", "age": 30}]})", "Ben, Ana"},
    {"{{ people|join(' & ', attribute='name') }}", R"({"people": [{"name": "A<"}, {"name": "B"}]})", "A&lt; &amp; B"},
    {"{{ lines|sum(attribute='n') }} {{ [1, 2.5]|sum }} {{ []|sum }} {{ [3, 1]|min }} {{ [3, 1]|max }}",
     R"({"lines": [{"n": 2}, {"n": 3}]})", "5 3.5 0 1 3"},
    {"{{ xs|selectattr('paid')|map(attribute='id')|list }} {{ xs|rejectattr('paid')|map(attribute='id')|list }}",
     R"({"xs": [{"id": 1, "paid": true}, {"id": 2, "paid": false}]})", "[1] [2]"},
    {"{{ xs|selectattr('status', 'equalto', 'paid')|list|length }} {{ xs|selectattr('note', 'defined')|list|length }}",
     R"({"xs": [{"status": "paid", "note": "n"}, {"status": "due"}]})", "1 1"},
    {"{{ [1, 2, 3, 4]|select('odd')|list }} {{ [0, 1, '']|select|list }} {{ [1, 2]|reject('even')|list }}", "{}",
     "[1, 3] [1] [1]"},
    {"{{ ['a', 'b']|map('upper')|join }} {{ xs|map(attribute='n', default=0)|list }}", R"({"xs": [{"n": 1}, {}]})",
     "AB [1, 0]"},
    {"{{ '42'|int }} {{ '4.7'|int }} {{ 'x'|int }} {{ 'x'|int(7) }} {{ 3.9|int }} {{ '1.5'|float }} {{ 'x'|float }} {{ "
     "2|float }}",
     "{}", "42 4 0 7 3 1.5 0.0 2.0"},
    {"{{ -3|abs }} {{ (-2.5)|abs }} {{ 2.5|round }} {{ 3.5|round }} {{ 2.675|round(2) }} {{ 2.1|round(0, 'ceil') }} {{ "
     "42|string ~ '!' }}",
     "{}", "3 2.5 2.0 4.0 2.67 3.0 42!"},
    {"{{ 'a b c d e f g h'|truncate(9) }} {{ 'abcdefghijklmnop'|truncate(9, true) }} {{ 'short'|truncate(9) }}", "{}",
     "a b c... abcdef... short"},
    {"{{ d|dictsort|list }} {{ d|dictsort(by='value', reverse=true)|first }} {{ d|items|list }}",
     R"({"d": {"b": 1, "a": 2}})",
     "[[&#39;a&#39;, 2], [&#39;b&#39;, 1]] [&#39;a&#39;, 2] [[&#39;a&#39;, 2], [&#39;b&#39;, 1]]"},
    {"{{ 'ab'|list }} {{ [1, 2]|reverse|list }} {{ 'abc'|reverse }} {{ [1, 2, 1]|unique|list }}", "{}",
     "[&#39;a&#39;, &#39;b&#39;] [2, 1] cba [1, 2]"},
    {"{{ 'a<b>'|replace('<', '[')|replace('>', ']') }} {{ 'aaa'|replace('a', 'b', 2) }} {{ 'X'|lower }}", "{}",
     "a[b] bba x"},
    {"{{ 'line 1\nline <2>'|nl2br }}", "{}", "line 1<br>\nline &lt;2&gt;"},
    {"{{ 'a b/c&d'|urlencode }} {{ {'q': 'a b', 'n': 1}|urlencode }}", "{}", "a%20b/c%26d n=1&amp;q=a+b"},
    {"{{ '%s-%03d'|format('x', 7) }}", "{}", "x-007"},
    {"{{ xs|map('string')|join('|') }}", R"({"xs": [1, 2.0, null]})", "1|2.0|None"},
};
INSTANTIATE_TEST_SUITE_P(Filters, TemplateRenderTest, testing::ValuesIn(kFilters));

// House rules: data reaches a <script> only through tojson, and a link built
// from data only through url.
const Case kHouseRules[] = {
    {"{{ d|tojson }}", R"({"d": {"a": "</script><b>&'", "n": 1.5}})",
     R"({"a":"\u003c/script\u003e\u003cb\u003e\u0026\u0027","n":1.5})"},
    {"{{ [1, 'x', none, true]|tojson }} {{ m|tojson }} {{ m.nope|tojson }}", R"({"m": {"__markup__": "<i>"}})",
     R"([1,"x",null,true] "\u003ci\u003e" null)"},
    {"<a href=\"{{ u|url }}\">", R"({"u": "https://example.com/a?b=1&c=2"})",
     "<a href=\"https://example.com/a?b=1&amp;c=2\">"},
    {"{{ 'http://x'|url }} {{ 'mailto:a@b.nz'|url }} {{ '/invoices/3'|url }} {{ '#top'|url }} {{ '?page=2'|url }} {{ "
     "'page.html'|url }} {{ '//cdn.nz/x'|url }}",
     "{}", "http://x mailto:a@b.nz /invoices/3 #top ?page=2 page.html //cdn.nz/x"},
    {"{{ 'javascript:alert(1)'|url }} {{ 'JaVaScRiPt:alert(1)'|url }} {{ '  javascript:x'|url }} {{ "
     "'data:text/html,x'|url }} {{ 'vbscript:x'|url }}",
     "{}", "# # # # #"},
    {"{{ u1|url }} {{ u2|url }} {{ u3|url }} {{ u4|url }}",
     R"j({"u1": "java\tscript:x", "u2": "\u0001javascript:x", "u3": "java\nscript:alert(1)", "u4": "HTTPS://OK"})j",
     "# # # HTTPS://OK"},
    {"[{{ m.u|url }}][{{ m|url }}]", R"({"m": {"__markup__": "/a?x=1&amp;y"}})", "[][/a?x=1&amp;amp;y]"},
};
INSTANTIATE_TEST_SUITE_P(HouseRules, TemplateRenderTest, testing::ValuesIn(kHouseRules));

}  // namespace
}  // namespace quorva::tmpl
