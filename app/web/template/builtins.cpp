/*
 * Holds what the built-in filters share, along with the tests and range(). Argument helpers look
 * up a value by position or keyword and turn it into a bool, integer or text; the view helpers
 * turn a value into a list or text, avoiding a copy where they can. Several functions return
 * pointers, references or views into their inputs, so those inputs must outlive the result. Values
 * of the wrong type are mostly reported by throwing EvalError, though many tests simply answer
 * false.
 */
#include "web/template/builtins.hpp"

#include "web/template/operators.hpp"
#include "web/template/text.hpp"

namespace quorva::tmpl::detail {
namespace {

// Extra arguments are ignored; the test name only serves the message.
const Value& required(const std::vector<Value>& args, std::string_view test) {
  if (args.empty()) throw EvalError("test '" + std::string(test) + "' needs an argument");
  return args.front();
}

bool is_text(const Value& v) { return v.is_string() || is_markup(v); }

}  // namespace

// Sequence filters come after text filters. Environment stores them by name in this order, so a
// name in both lists would end up with the sequence version.
std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_filters() {
  auto all = builtin_text_filters();
  auto sequence = builtin_sequence_filters();
  all.insert(all.end(), sequence.begin(), sequence.end());
  return all;
}

// Position wins over keyword when both are given. An empty `name` makes the argument positional
// only.
const Value* argument(const Arguments& args, std::size_t index, std::string_view name) {
  if (index < args.positional.size()) return &args.positional[index];
  if (args.keyword.is_object() && !name.empty()) {
    auto it = args.keyword.find(name);
    if (it != args.keyword.end()) return &*it;
  }
  return nullptr;
}

// An explicit none is judged by is_truthy() and does not bring back the fallback, unlike in
// integer_argument().
bool bool_argument(const Arguments& args, std::size_t index, std::string_view name, bool fallback) {
  const Value* v = argument(args, index, name);
  return v ? is_truthy(*v) : fallback;
}

long long integer_argument(const Arguments& args, std::size_t index, std::string_view name, long long fallback) {
  const Value* v = argument(args, index, name);
  if (!v || v->is_null() || v->is_discarded()) return fallback;
  if (!is_numeric(*v)) throw EvalError("argument '" + std::string(name) + "' must be a number");
  return to_integer(*v);
}

std::string text_argument(const Arguments& args, std::size_t index, std::string_view name, std::string_view fallback) {
  const Value* v = argument(args, index, name);
  // Only an absent or undefined argument gives the fallback; none is passed on to to_text().
  if (!v || v->is_discarded()) return std::string(fallback);
  return to_text(*v);
}

// Walks by pointer, so no level is copied. For "lines.0.total" it finds the key "lines", then item
// 0 of that list, then the key "total". On an object, "0" is an ordinary key; on a list, a part
// such as "-1" is not all digits and gives undefined.
const Value& attribute_path(const Value& item, std::string_view path) {
  const Value* current = &item;
  while (true) {
    const std::size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    if (current->is_object()) {
      auto it = current->find(part);
      if (it == current->end()) return undefined_value();
      current = &*it;
    } else if (current->is_array() && !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos) {
      const std::size_t index = std::stoul(std::string(part));
      if (index >= current->size()) return undefined_value();
      current = &(*current)[index];
    } else {
      return undefined_value();
    }
    if (dot == std::string_view::npos) return *current;
    path.remove_prefix(dot + 1);
  }
}

Value as_list(const Value& v) {
  if (v.is_array()) return v;
  if (v.is_discarded() || v.is_null()) return Value::array();
  // Text is tried before objects so that markup yields its characters; the "mapping" test also
  // takes care to tell markup from an object.
  if (is_text(v)) {
    Value out = Value::array();
    for (auto& piece : code_points(text_view(v))) out.push_back(std::move(piece));
    return out;
  }
  if (v.is_object()) {
    Value out = Value::array();
    for (auto it = v.begin(); it != v.end(); ++it) out.push_back(it.key());
    return out;
  }
  throw EvalError("'" + std::string(type_name(v)) + "' object is not iterable");
}

// The result refers to either `v` or `storage`, so both must stay alive and unchanged while it is
// used.
const Value& list_view(const Value& v, Value& storage) {
  if (v.is_array()) return v;
  storage = as_list(v);
  return storage;
}

std::string_view text_view(const Value& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  if (is_markup(v)) return markup_text(v);
  throw EvalError("expected text, got '" + std::string(type_name(v)) + "'");
}

bool run_test(std::string_view name, const Value& value, const std::vector<Value>& args) {
  if (name == "defined") return !value.is_discarded();
  if (name == "undefined") return value.is_discarded();
  if (name == "none") return value.is_null();
  if (name == "number") return value.is_number();
  if (name == "integer") return value.is_number_integer();
  if (name == "float") return value.is_number_float();
  if (name == "string") return is_text(value);
  if (name == "mapping") return value.is_object() && !is_markup(value);
  if (name == "sequence" || name == "iterable") return is_text(value) || value.is_array() || value.is_object();
  if (name == "boolean") return value.is_boolean();
  if (name == "true") return value.is_boolean() && value.get<bool>();
  if (name == "false") return value.is_boolean() && !value.get<bool>();
  if (name == "escaped") return is_markup(value);
  if (name == "callable") return false;
  if (name == "even" || name == "odd") {
    // Anything but an integer is neither even nor odd. Comparing the remainder with zero also
    // suits negatives: -3 % 2 is -1, so -3 is odd.
    if (!value.is_number_integer()) return false;
    const bool even = value.get<long long>() % 2 == 0;
    return name == "even" ? even : !even;
  }
  if (name == "divisibleby") {
    const long long divisor = to_integer(required(args, name));
    // Checked before the value is looked at, so a zero divisor throws even when the value is not a
    // number.
    if (divisor == 0) throw EvalError("divisibleby 0");
    return is_numeric(value) && to_integer(value) % divisor == 0;
  }
  // Compares the text with its own converted form, so text without letters, such as "12", passes
  // both "lower" and "upper".
  if (name == "lower") return is_text(value) && to_lower(text_view(value)) == text_view(value);
  if (name == "upper") return is_text(value) && to_upper(text_view(value)) == text_view(value);
  if (name == "equalto" || name == "eq" || name == "==" || name == "sameas") {
    return values_equal(value, required(args, name));
  }
  if (name == "ne" || name == "!=") return !values_equal(value, required(args, name));
  if (name == "lt" || name == "lessthan" || name == "<") return compare_values(value, required(args, name)) < 0;
  if (name == "le" || name == "<=") return compare_values(value, required(args, name)) <= 0;
  if (name == "gt" || name == "greaterthan" || name == ">") return compare_values(value, required(args, name)) > 0;
  if (name == "ge" || name == ">=") return compare_values(value, required(args, name)) >= 0;
  // The roles are swapped: the argument is the container, and the tested value is what is looked
  // for.
  if (name == "in") return contains(required(args, name), value);
  throw EvalError("unknown test '" + std::string(name) + "'");
}

Value range_function(const Arguments& args) {
  if (args.positional.empty() || args.positional.size() > 3) throw EvalError("range() takes 1 to 3 arguments");
  for (const auto& a : args.positional) {
    if (!a.is_number_integer()) throw EvalError("range() arguments must be whole numbers");
  }
  long long start = 0;
  long long stop = 0;
  long long step = 1;
  if (args.positional.size() == 1) {
    stop = args.positional[0].get<long long>();
  } else {
    start = args.positional[0].get<long long>();
    stop = args.positional[1].get<long long>();
    if (args.positional.size() == 3) step = args.positional[2].get<long long>();
  }
  // A zero step would leave `i` unchanged, and the loop would run until the item limit.
  if (step == 0) throw EvalError("range() step must not be zero");
  constexpr long long kMaxItems = 100000;  // a template never needs more; a typo must not eat memory
  Value out = Value::array();
  // `stop` is left out in both directions: range(10, 0, -3) gives 10, 7, 4, 1. A step pointing
  // away from `stop` gives an empty list.
  for (long long i = start; step > 0 ? i < stop : i > stop; i += step) {
    // Tested before adding, so exactly 100000 items are allowed and one more throws.
    if (static_cast<long long>(out.size()) >= kMaxItems) throw EvalError("range() is too long");
    out.push_back(i);
  }
  return out;
}

}  // namespace quorva::tmpl::detail
