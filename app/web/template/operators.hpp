// Python-like operators on template values: arithmetic, comparison,
// membership and `%` formatting. Failures throw EvalError, which the renderer
// turns into a TemplateError naming the template and line.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "web/template/value.hpp"

namespace quorva::tmpl::detail {

// A failure without a location yet.
struct EvalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class ArithmeticOp { add, subtract, multiply, divide, floor_divide, modulo, power };

// Python's name for the type of a value ("int", "str", "list", "dict" ...).
std::string_view type_name(const Value& v);

// Whether v is a number (bools count as 0 and 1, as in Python; undefined does not).
bool is_numeric(const Value& v);

// Integers stay integers for + - * // % and ** with a non-negative exponent
// (falling back to float on overflow); / always gives a float. + also joins
// texts and lists, * repeats them; markup + text escapes the text.
Value arithmetic(ArithmeticOp op, const Value& left, const Value& right);

// Unary minus of a number.
Value negate(const Value& v);

// `a ~ b`: both as text; when either side is markup the other is escaped and
// the result is markup.
Value concatenate(const Value& left, const Value& right);

// Python ==: numbers by value, texts and markup by text, lists and objects
// item by item; undefined equals only undefined.
bool values_equal(const Value& left, const Value& right);

// Ordering of two numbers, two texts or two lists: negative, zero or positive.
// Other pairs throw EvalError.
int compare_values(const Value& left, const Value& right);

// `item in container`: substring of a text, element of a list, key of an
// object; false for undefined and none.
bool contains(const Value& container, const Value& item);

// Python's `format % args` for %s %r %d %i %f %F %e %g %x %o %% with flags,
// width and precision.
std::string percent_format(std::string_view format, const std::vector<Value>& args);

// A number as a double or as a whole number; throws EvalError for other values.
double to_double(const Value& v);
long long to_integer(const Value& v);

}  // namespace quorva::tmpl::detail
