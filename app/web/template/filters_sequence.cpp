// Built-in filters on lists, objects and numbers.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/text.hpp"

namespace quorva::tmpl::detail {
namespace {

// Markup is a kind of its own that is_string() does not cover, and items_filter has to rule it out
// beside is_object(). Test for text before arrays and objects, as length_filter does.
bool is_text(const Value& v) { return v.is_string() || is_markup(v); }

// The value a sort or comparison looks at: the attribute when one is named,
// texts lower-cased unless case matters.
Value sort_key(const Value& item, const std::string& attribute, bool case_sensitive) {
  const Value& key = attribute.empty() ? item : attribute_path(item, attribute);
  // The lowered key is a plain string, so markup and plain text with the same letters get equal
  // keys: "Bob" and "bob" both become "bob".
  if (!case_sensitive && is_text(key)) return to_lower(text_view(key));
  return key;
}

// Text is counted in code points, so "é" has length 1 although it takes two bytes in UTF-8. Null
// and undefined count as 0, while a number or a boolean throws.
Value length_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (is_text(input)) return static_cast<long long>(code_point_count(text_view(input)));
  if (input.is_array() || input.is_object()) return static_cast<long long>(input.size());
  if (input.is_discarded() || input.is_null()) return 0;
  throw EvalError("object of type '" + std::string(type_name(input)) + "' has no length");
}

// An empty list gives undefined and not null, so a following `default` can replace it. The
// emptiness test must stay: front() on an empty JSON array is undefined behaviour.
Value first_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (input.is_array()) return input.empty() ? undefined_value() : input.front();
  const Value items = as_list(input);
  return items.empty() ? undefined_value() : items.front();
}

Value last_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (input.is_array()) return input.empty() ? undefined_value() : input.back();
  const Value items = as_list(input);
  return items.empty() ? undefined_value() : items.back();
}

Value list_filter(const Value& input, const Arguments&, const FilterHost&) { return as_list(input); }

// Gives [key, value] pairs: {"a": 1} becomes [["a", 1]]. Null and undefined give an empty list, so
// a loop over a missing object runs zero times; other non-objects throw.
Value items_filter(const Value& input, const Arguments&, const FilterHost&) {
  Value out = Value::array();
  if (input.is_discarded() || input.is_null()) return out;
  if (!input.is_object() || is_markup(input)) throw EvalError("items needs an object");
  for (auto it = input.begin(); it != input.end(); ++it) out.push_back(Value::array({it.key(), *it}));
  return out;
}

// Joins items as text. When any item or the separator is markup, the plain
// ones are escaped and the result is markup.
Value join_filter(const Value& input, const Arguments& args, const FilterHost&) {
  Value storage;
  const Value& items = list_view(input, storage);
  const Value* separator_arg = argument(args, 0, "d");
  const Value separator = separator_arg ? *separator_arg : Value("");
  const std::string attribute = text_argument(args, 1, "attribute", "");
  bool any_markup = is_markup(separator);
  // This pass must finish before anything is written: a plain item ahead of the first markup one
  // would otherwise already be in `out` unescaped. With ", " as separator, the text "a<b" and the
  // markup "c" join to the markup "a&lt;b, c".
  for (const auto& item : items) {
    if (is_markup(attribute.empty() ? item : attribute_path(item, attribute))) any_markup = true;
  }
  std::string out;
  auto append = [&](const Value& v) {
    if (!any_markup) {
      append_text(out, v);
    } else if (is_markup(v)) {
      out += markup_text(v);
    } else {
      append_escaped(out, to_text(v));
    }
  };
  // A flag, not a test for an empty `out`, because the first item may be empty text: ["", "a"]
  // joined with "," has to give ",a".
  bool first = true;
  for (const auto& item : items) {
    if (!first) append(separator);
    first = false;
    append(attribute.empty() ? item : attribute_path(item, attribute));
  }
  return any_markup ? markup(std::move(out)) : Value(std::move(out));
}

// Computes one key per item up front, sorts pairs of key and index, then rebuilds the list from
// the indexes, so the original items come out and not their lowered keys.
Value sort_filter(const Value& input, const Arguments& args, const FilterHost&) {
  Value items = as_list(input);
  const bool reverse = bool_argument(args, 0, "reverse", false);
  const bool case_sensitive = bool_argument(args, 1, "case_sensitive", false);
  const std::string attribute = text_argument(args, 2, "attribute", "");
  std::vector<std::pair<Value, std::size_t>> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(sort_key(items[i], attribute, case_sensitive), i);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const int c = compare_values(a.first, b.first);
    // Turning the comparison round, instead of the finished list, keeps ties in input order: ["A",
    // "b", "a"] in reverse gives ["b", "A", "a"]. Both forms are strict, as std::stable_sort
    // requires.
    return reverse ? c > 0 : c < 0;
  });
  Value out = Value::array();
  for (const auto& [key, index] : keyed) out.push_back(std::move(items[index]));
  return out;
}

// Turns the object into pairs and sorts those by element "0" (key) or "1" (value), leaning on
// attribute_path to read a number as a list position. {"b": 1, "a": 2} gives [["a", 2], ["b", 1]]
// by key and [["b", 1], ["a", 2]] by value.
Value dictsort_filter(const Value& input, const Arguments& args, const FilterHost& host) {
  const Value pairs = items_filter(input, {}, host);
  const bool case_sensitive = bool_argument(args, 0, "case_sensitive", false);
  const std::string by = text_argument(args, 1, "by", "key");
  const bool reverse = bool_argument(args, 2, "reverse", false);
  if (by != "key" && by != "value") throw EvalError("dictsort sorts by 'key' or 'value'");
  // Passed by keyword because the two filters order their positions differently: case_sensitive
  // comes first here, while sort_filter has reverse first.
  Arguments sort_args;
  sort_args.keyword = {
      {"reverse", reverse}, {"case_sensitive", case_sensitive}, {"attribute", by == "key" ? "0" : "1"}};
  return sort_filter(pairs, sort_args, host);
}

// Adds through arithmetic(), so that function decides which types may be mixed. An empty list
// gives `start`, or 0; [1, 2] with start=10 gives 13.
Value sum_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const std::string attribute = text_argument(args, 0, "attribute", "");
  const Value* start = argument(args, 1, "start");
  Value total = start ? *start : Value(0);
  Value storage;
  for (const auto& item : list_view(input, storage)) {
    total = arithmetic(ArithmeticOp::add, total, attribute.empty() ? item : attribute_path(item, attribute));
  }
  return total;
}

// Shared body of min and max. The comparison is strict, so the first of equal items wins, and the
// item itself is returned, not its key: min of ["b", "A"] is "A", not "a". An empty list gives
// undefined.
Value extreme(const Value& input, const Arguments& args, bool want_max) {
  Value storage;
  const Value& items = list_view(input, storage);
  const bool case_sensitive = bool_argument(args, 0, "case_sensitive", false);
  const std::string attribute = text_argument(args, 1, "attribute", "");
  const Value* best = nullptr;
  Value best_key;
  for (const auto& item : items) {
    Value key = sort_key(item, attribute, case_sensitive);
    if (!best || (want_max ? compare_values(key, best_key) > 0 : compare_values(key, best_key) < 0)) {
      best = &item;
      best_key = std::move(key);
    }
  }
  return best ? *best : undefined_value();
}

Value min_filter(const Value& input, const Arguments& args, const FilterHost&) { return extreme(input, args, false); }
Value max_filter(const Value& input, const Arguments& args, const FilterHost&) { return extreme(input, args, true); }

// Text is reversed by code point, which keeps multi-byte characters whole: "né" becomes "én".
Value reverse_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (is_text(input)) {
    auto pieces = code_points(text_view(input));
    std::string out;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) out += *it;
    return is_markup(input) ? markup(std::move(out)) : Value(std::move(out));
  }
  Value items = as_list(input);
  std::reverse(items.begin(), items.end());
  return items;
}

// Keeps the first item for a key, in its original spelling and order: ["a", "A", "b"] gives ["a",
// "b"], or all three with case_sensitive. Keys are searched one by one, so the time can grow with
// the square of the list's length.
Value unique_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const bool case_sensitive = bool_argument(args, 0, "case_sensitive", false);
  const std::string attribute = text_argument(args, 1, "attribute", "");
  Value out = Value::array();
  std::vector<Value> seen;
  Value storage;
  for (const auto& item : list_view(input, storage)) {
    Value key = sort_key(item, attribute, case_sensitive);
    if (std::none_of(seen.begin(), seen.end(), [&](const Value& s) { return values_equal(s, key); })) {
      seen.push_back(std::move(key));
      out.push_back(item);
    }
  }
  return out;
}

// select/reject/selectattr/rejectattr: `test_at` is where the test name sits
// among the positional arguments; the test's own arguments follow it.
Value filter_by_test(const Value& input, const Arguments& args, bool by_attribute, bool keep_passing) {
  std::string attribute;
  std::size_t test_at = 0;
  // With selectattr('age', 'gt', 18) the attribute is "age", `test_at` is 1, the test is "gt" and
  // its arguments are [18].
  if (by_attribute) {
    if (args.positional.empty()) throw EvalError("selectattr/rejectattr need an attribute name");
    attribute = to_text(args.positional[0]);
    test_at = 1;
  }
  std::string test;
  std::vector<Value> test_args;
  if (args.positional.size() > test_at) {
    test = to_text(args.positional[test_at]);
    test_args.assign(args.positional.begin() + static_cast<std::ptrdiff_t>(test_at) + 1, args.positional.end());
  }
  Value out = Value::array();
  Value storage;
  for (const auto& item : list_view(input, storage)) {
    const Value& subject = by_attribute ? attribute_path(item, attribute) : item;
    const bool passes = test.empty() ? is_truthy(subject) : run_test(test, subject, test_args);
    // The whole item is kept, even when the test looked at an attribute. Comparing with
    // `keep_passing` lets reject share this loop.
    if (passes == keep_passing) out.push_back(item);
  }
  return out;
}

Value select_filter(const Value& in, const Arguments& a, const FilterHost&) {
  return filter_by_test(in, a, false, true);
}
Value reject_filter(const Value& in, const Arguments& a, const FilterHost&) {
  return filter_by_test(in, a, false, false);
}
Value selectattr_filter(const Value& in, const Arguments& a, const FilterHost&) {
  return filter_by_test(in, a, true, true);
}
Value rejectattr_filter(const Value& in, const Arguments& a, const FilterHost&) {
  return filter_by_test(in, a, true, false);
}

// map(attribute='a', default=x) picks an attribute of each item;
// map('filter', args...) applies a filter to each item.
Value map_filter(const Value& input, const Arguments& args, const FilterHost& host) {
  Value out = Value::array();
  Value storage;
  const Value& items = list_view(input, storage);
  if (args.positional.empty()) {
    // Position 99 holds no value, as there are no positional arguments in this branch, so the
    // lookup depends on the keyword.
    const Value* attribute = argument(args, 99, "attribute");
    if (!attribute) throw EvalError("map needs a filter name or attribute=");
    const std::string path = to_text(*attribute);
    const Value* fallback = argument(args, 99, "default");
    for (const auto& item : items) {
      const Value& v = attribute_path(item, path);
      // The fallback replaces undefined but not null. Without default=, the undefined value itself
      // goes into the list.
      out.push_back(v.is_discarded() && fallback ? *fallback : v);
    }
    return out;
  }
  const std::string filter = to_text(args.positional[0]);
  // The filter name is dropped and the rest handed on, so map('round', 2) calls round with
  // precision 2 on each item.
  Arguments rest;
  rest.positional.assign(args.positional.begin() + 1, args.positional.end());
  rest.keyword = args.keyword;
  for (const auto& item : items) out.push_back(host.apply_filter(filter, item, rest));
  return out;
}

// Null passes through unless `boolean` is set, because it is a value and not a missing one. With
// `boolean`, whatever is_truthy() rejects is replaced too.
Value default_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const bool boolean = bool_argument(args, 1, "boolean", false);
  if (input.is_discarded() || (boolean && !is_truthy(input))) {
    const Value* fallback = argument(args, 0, "default_value");
    return fallback ? *fallback : Value("");
  }
  return input;
}

Value int_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const Value* fallback_arg = argument(args, 0, "default");
  const Value fallback = fallback_arg ? *fallback_arg : Value(0);
  const long long base = integer_argument(args, 1, "base", 10);
  if (input.is_number_float()) {
    const double d = input.get<double>();
    return std::isfinite(d) ? Value(static_cast<long long>(std::trunc(d))) : fallback;
  }
  if (is_numeric(input)) return to_integer(input);
  if (!is_text(input)) return fallback;
  std::string text(strip(text_view(input)));
  std::string_view digits = text;
  bool negative = false;
  // from_chars() takes no leading '+', so the sign is read here and applied at the end.
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  long long value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, static_cast<int>(base));
  // Parsing must reach the end of the text: "12px" stops at 'p', fails the strtod() check as well
  // and gives the fallback.
  if (!digits.empty() && result.ec == std::errc() && result.ptr == digits.data() + digits.size()) {
    return negative ? -value : value;
  }
  if (base == 10) {  // "3.7" gives 3, as int(float(text)) would
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(d)) {
      return static_cast<long long>(std::trunc(d));
    }
  }
  return fallback;
}

Value float_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const Value* fallback_arg = argument(args, 0, "default");
  const Value fallback = fallback_arg ? *fallback_arg : Value(0.0);
  if (is_numeric(input)) return to_double(input);
  if (!is_text(input)) return fallback;
  const std::string text(strip(text_view(input)));
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, because strtod() then stops at the start, which is also the
  // end. "3.5kg" stops at 'k' and gives the fallback.
  if (text.empty() || end != text.c_str() + text.size()) return fallback;
  return d;
}

Value abs_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (input.is_number_float()) return std::fabs(input.get<double>());
  if (is_numeric(input)) {
    const long long n = to_integer(input);
    // The smallest long long has no positive counterpart, so negating it would overflow; the
    // result is a double instead.
    if (n == LLONG_MIN) return -static_cast<double>(n);
    return n < 0 ? -n : n;
  }
  throw EvalError("bad operand type for abs(): '" + std::string(type_name(input)) + "'");
}

// round(precision=0, method='common'|'ceil'|'floor') gives a float, like
// Jinja. 'common' rounds the exact binary value, ties to even, as Python's
// round() does; printf does just that.
Value round_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const double value = to_double(input);
  const long long precision = std::clamp<long long>(integer_argument(args, 0, "precision", 0), 0, 15);
  const std::string method = text_argument(args, 1, "method", "common");
  if (!std::isfinite(value)) return value;
  if (method == "common") {
    // Large enough for the longest case: a sign, 309 digits, a point, 15 decimals and the
    // terminator make 327 characters.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(precision), value);
    return std::strtod(buffer, nullptr);
  }
  const double scale = std::pow(10.0, static_cast<double>(precision));
  if (method == "ceil") return std::ceil(value * scale) / scale;
  if (method == "floor") return std::floor(value * scale) / scale;
  throw EvalError("round method must be 'common', 'ceil' or 'floor'");
}

}  // namespace

std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_sequence_filters() {
  return {
      {"length", length_filter},
      {"count", length_filter},
      {"first", first_filter},
      {"last", last_filter},
      {"list", list_filter},
      {"items", items_filter},
      {"join", join_filter},
      {"sort", sort_filter},
      {"dictsort", dictsort_filter},
      {"sum", sum_filter},
      {"min", min_filter},
      {"max", max_filter},
      {"reverse", reverse_filter},
      {"unique", unique_filter},
      {"select", select_filter},
      {"reject", reject_filter},
      {"selectattr", selectattr_filter},
      {"rejectattr", rejectattr_filter},
      {"map", map_filter},
      {"default", default_filter},
      {"d", default_filter},
      {"int", int_filter},
      {"float", float_filter},
      {"abs", abs_filter},
      {"round", round_filter},
  };
}

}  // namespace quorva::tmpl::detail
