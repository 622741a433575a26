// The built-in filters, tests, value methods and global functions.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "web/template/value.hpp"

namespace quorva::tmpl::detail {

// Lets a built-in filter use other filters by name (`map('upper')`).
class FilterHost {
 public:
  virtual ~FilterHost() = default;
  virtual Value apply_filter(std::string_view name, const Value& input, const Arguments& args) const = 0;
};

// Built-in filters see undefined inputs and arguments as they are (so
// `default` can tell them apart from none). Failures throw EvalError.
using BuiltinFilter = Value (*)(const Value& input, const Arguments& args, const FilterHost& host);

// Every built-in filter with its name, aliases included.
std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_filters();
std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_text_filters();
std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_sequence_filters();

// Runs the test `name` (`x is name(args)`); an unknown test throws EvalError.
bool run_test(std::string_view name, const Value& value, const std::vector<Value>& args);

// Calls a method of a text or object value (`s.startswith('a')`, `d.get('k')`).
// Sets `found` false, and returns nothing, when the value has no such method.
Value call_method(const Value& self, std::string_view name, const Arguments& args, bool& found);

// range(stop), range(start, stop), range(start, stop, step) as a list.
Value range_function(const Arguments& args);

// ---- helpers shared by the built-ins ----

// The argument at position `index`, else the keyword argument `name`, else null.
const Value* argument(const Arguments& args, std::size_t index, std::string_view name);

// The argument as a bool/integer/text, or `fallback` when absent.
bool bool_argument(const Arguments& args, std::size_t index, std::string_view name, bool fallback);
long long integer_argument(const Arguments& args, std::size_t index, std::string_view name, long long fallback);
std::string text_argument(const Arguments& args, std::size_t index, std::string_view name, std::string_view fallback);

// item.a.b for the path "a.b" (list items by number); undefined when missing.
const Value& attribute_path(const Value& item, std::string_view path);

// The items of a list, the keys of an object, the characters of a text; an
// empty list for undefined and none. Other values throw EvalError.
Value as_list(const Value& v);

// The same items as `as_list(v)`, without a copy when v is already a list;
// `storage` keeps a converted list alive.
const Value& list_view(const Value& v, Value& storage);

// Text or markup text; other values throw EvalError naming `what`.
std::string_view text_view(const Value& v);

}  // namespace quorva::tmpl::detail
