// Values the template engine works on, and how they print.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorva::tmpl {

// Every template value is JSON. Ready-made markup and "undefined" are two
// special shapes of it (below).
using Value = nlohmann::json;

// Wraps ready-made HTML so it is written out as it stands. It is the only value
// output does not escape. Represented as the object {"__markup__": html}.
Value markup(std::string html);

// Whether the value is ready-made markup made by `markup`.
bool is_markup(const Value& v);

// The HTML held by a markup value; an empty text for any other value.
const std::string& markup_text(const Value& v);

// The arguments of a filter or function call: `f(1, 2, size=3)` gives positional
// [1, 2] and keyword {"size": 3}.
struct Arguments {
  std::vector<Value> positional;
  Value keyword = Value::object();
};

// A filter `x|name(args)`: receives x and the arguments. Registered filters and
// functions receive null where the template passed an undefined value.
using Filter = std::function<Value(const Value& input, const Arguments& args)>;

// A global function `name(args)`, e.g. icon('home', 20).
using Function = std::function<Value(const Arguments& args)>;

// Every syntax and render failure. The message reads "file:line: what".
struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of a missing name, attribute or key. It is falsy, prints as
// nothing and is replaced by the `default` filter.
const Value& undefined_value();

// Whether the value is the undefined value.
bool is_undefined(const Value& v);

// Python truthiness: none, undefined, false, 0, 0.0 and empty text, list or
// object are false; markup is true when its text is not empty.
bool is_truthy(const Value& v);

// The text Python's str() gives: a string as it is, markup's HTML, 12 as "12",
// 1.0 as "1.0", true as "True", null as "None", lists and objects in Python's
// layout, undefined as "".
std::string to_text(const Value& v);

// Appends `to_text(v)` to out.
void append_text(std::string& out, const Value& v);

// Appends text with & < > " ' written as &amp; &lt; &gt; &#34; &#39;.
void append_escaped(std::string& out, std::string_view text);

// `text` with HTML's special characters escaped as `append_escaped` does.
std::string escape_html(std::string_view text);

// Appends a value as `{{ v }}` writes it: markup as it stands, anything else
// as its text, escaped.
void append_output(std::string& out, const Value& v);

// A double as Python's str() writes it: shortest round-trip digits, "1.0" for
// an integral value, exponent form below 1e-4 and from 1e16 on.
std::string format_float(double d);

}  // namespace quorva::tmpl
