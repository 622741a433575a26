/*
 * Evaluates the operators of template expressions with Python's rules on dynamically typed values.
 * Numeric operands are first normalised to a Number, then go to integer or floating-point
 * arithmetic; integer results that do not fit are recomputed as doubles. Operands that are not
 * both numbers are tried as text, lists and format strings in turn, and a pair that fits none
 * throws EvalError. Equality and ordering share the same number and text normalisation, and
 * membership and list ordering build on equality. The functions keep no state between calls.
 */
#include "web/template/operators.hpp"

#include <climits>
#include <cmath>
#include <cstdio>

namespace quorva::tmpl::detail {
namespace {

// Either a whole number in i or a floating one in d; integral says which of the two holds the
// value.
struct Number {
  bool integral = true;
  long long i = 0;
  double d = 0.0;
  double as_double() const { return integral ? static_cast<double>(i) : d; }
};

// Bools become 0 or 1. Throws for values that are not numbers, so callers that want their own
// error message test is_numeric first.
Number number_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: return {true, v.get<bool>() ? 1 : 0, 0.0};
    case Value::value_t::number_integer: return {true, v.get<std::int64_t>(), 0.0};
    case Value::value_t::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      // An unsigned value above LLONG_MAX does not fit i, so it carries on as a double and may
      // lose its low digits.
      if (u <= static_cast<std::uint64_t>(LLONG_MAX)) return {true, static_cast<long long>(u), 0.0};
      return {false, 0, static_cast<double>(u)};
    }
    case Value::value_t::number_float: return {false, 0, v.get<double>()};
    default: throw EvalError("expected a number, got '" + std::string(type_name(v)) + "'");
  }
}

bool is_text(const Value& v) { return v.is_string() || is_markup(v); }

// Call only when is_text(v) holds, since whatever is not a string is read as markup. For a string
// the view points into v and must not outlive it.
std::string_view text_of(const Value& v) {
  return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : std::string_view(markup_text(v));
}

const char* symbol(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::add: return "+";
    case ArithmeticOp::subtract: return "-";
    case ArithmeticOp::multiply: return "*";
    case ArithmeticOp::divide: return "/";
    case ArithmeticOp::floor_divide: return "//";
    case ArithmeticOp::modulo: return "%";
    case ArithmeticOp::power: return "**";
  }
  return "?";
}

[[noreturn]] void unsupported(ArithmeticOp op, const Value& left, const Value& right) {
  throw EvalError(std::string("unsupported operand types for ") + symbol(op) + ": '" + std::string(type_name(left)) +
                  "' and '" + std::string(type_name(right)) + "'");
}

// Squares the factor once per bit of the exponent and multiplies it in where the bit is set. For 3
// ** 5 the factor runs 3, 9, 81 and the result 1, 3, 243. Exponent 0 gives 1; a negative exponent
// must be handled by the caller.
Value integer_power(long long base, long long exponent) {
  long long result = 1;
  long long factor = base;
  long long e = exponent;
  while (e > 0) {
    if (e & 1) {
      if (__builtin_mul_overflow(result, factor, &result)) {
        // Starts again from base and exponent, because the overflowing multiplication has already
        // stored a wrapped value in result.
        return std::pow(static_cast<double>(base), static_cast<double>(exponent));
      }
    }
    e >>= 1;
    // The e > 0 test skips a square nobody needs. For 2 ** 62 the last factor used is 2 ** 32;
    // squaring it once more would overflow and turn an exact result into a float.
    if (e > 0 && __builtin_mul_overflow(factor, factor, &factor)) {
      return std::pow(static_cast<double>(base), static_cast<double>(exponent));
    }
  }
  return result;
}

Value integer_arithmetic(ArithmeticOp op, long long a, long long b) {
  long long r = 0;
  switch (op) {
    case ArithmeticOp::add:
      if (__builtin_add_overflow(a, b, &r)) return static_cast<double>(a) + static_cast<double>(b);
      return r;
    case ArithmeticOp::subtract:
      if (__builtin_sub_overflow(a, b, &r)) return static_cast<double>(a) - static_cast<double>(b);
      return r;
    case ArithmeticOp::multiply:
      if (__builtin_mul_overflow(a, b, &r)) return static_cast<double>(a) * static_cast<double>(b);
      return r;
    case ArithmeticOp::floor_divide: {
      if (b == 0) throw EvalError("integer division or modulo by zero");
      // The quotient would be LLONG_MAX + 1, and the C++ division is undefined here, so the answer
      // is given as a double.
      if (a == LLONG_MIN && b == -1) return -static_cast<double>(a);
      long long q = a / b;
      // C++ truncates toward zero while floor division rounds down. -7 // 2 first gives -3 with a
      // remainder and differing signs, so it becomes -4.
      if (a % b != 0 && ((a < 0) != (b < 0))) --q;
      return q;
    }
    case ArithmeticOp::modulo: {
      if (b == 0) throw EvalError("integer division or modulo by zero");
      // The remainder is 0 for every a, and returning early avoids LLONG_MIN % -1, which is
      // undefined in C++.
      if (b == -1) return 0;
      long long m = a % b;
      // Gives the result the sign of the divisor: -7 % 3 is -1 in C++ and becomes 2, and 7 % -3 is
      // 1 and becomes -2.
      if (m != 0 && ((m < 0) != (b < 0))) m += b;
      return m;
    }
    case ArithmeticOp::power:
      if (b < 0) return std::pow(static_cast<double>(a), static_cast<double>(b));
      return integer_power(a, b);
    // arithmetic() sends division to float_arithmetic even for two integers, so this case is there
    // only to complete the switch.
    case ArithmeticOp::divide: break;
  }
  return nullptr;
}

Value float_arithmetic(ArithmeticOp op, double a, double b) {
  switch (op) {
    case ArithmeticOp::add: return a + b;
    case ArithmeticOp::subtract: return a - b;
    case ArithmeticOp::multiply: return a * b;
    case ArithmeticOp::divide:
      // Integer operands of / arrive here too, so 1 / 0 reports this error.
      if (b == 0.0) throw EvalError("division by zero");
      return a / b;
    case ArithmeticOp::floor_divide:
      if (b == 0.0) throw EvalError("float floor division by zero");
      return std::floor(a / b);
    case ArithmeticOp::modulo: {
      if (b == 0.0) throw EvalError("float modulo by zero");
      double m = std::fmod(a, b);
      // fmod takes the sign of a; adding b moves the result to the sign of b, as for integers.
      // -7.5 % 2 goes from -1.5 to 0.5.
      if (m != 0.0 && ((m < 0) != (b < 0))) m += b;
      return m;
    }
    case ArithmeticOp::power: return std::pow(a, b);
  }
  return nullptr;
}

// The most `x * n` may make: like range(), a typo must not eat memory.
constexpr std::size_t kMaxRepeatedItems = 100000;
// Counted in bytes of the resulting text, whereas the limit above counts list items.
constexpr std::size_t kMaxRepeatedText = 1000000;

Value repeat(const Value& sequence, long long times) {
  const std::size_t length = sequence.is_array() ? sequence.size() : text_of(sequence).size();
  const std::size_t most = sequence.is_array() ? kMaxRepeatedItems : kMaxRepeatedText;
  // Also keeps the next line from dividing by a zero length.
  if (length == 0) times = 0;  // nothing to repeat, however often
  // Dividing the limit avoids computing times * length, which could overflow. "ab" may be repeated
  // 500000 times, and 500001 throws. A negative count passes and gives an empty result, since the
  // loops below do not run.
  if (times > 0 && static_cast<unsigned long long>(times) > most / length) throw EvalError("repetition is too long");
  if (sequence.is_array()) {
    Value out = Value::array();
    for (long long n = 0; n < times; ++n) {
      for (const auto& item : sequence) out.push_back(item);
    }
    return out;
  }
  std::string out;
  const auto text = text_of(sequence);
  for (long long n = 0; n < times; ++n) out += text;
  return is_markup(sequence) ? markup(std::move(out)) : Value(std::move(out));
}

}  // namespace

std::string_view type_name(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "NoneType";
    case Value::value_t::discarded: return "Undefined";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned: return "int";
    case Value::value_t::number_float: return "float";
    case Value::value_t::string: return "str";
    case Value::value_t::array: return "list";
    case Value::value_t::object: return is_markup(v) ? "Markup" : "dict";
    case Value::value_t::binary: return "bytes";
  }
  return "object";
}

bool is_numeric(const Value& v) { return v.is_number() || v.is_boolean(); }

double to_double(const Value& v) { return number_of(v).as_double(); }

// A fraction is cut toward zero: 3.9 gives 3 and -3.9 gives -3.
long long to_integer(const Value& v) {
  const Number n = number_of(v);
  return n.integral ? n.i : static_cast<long long>(n.d);
}

// Numbers are tried first, and since bools are numeric, true + true is 2. The later cases
// therefore see at least one operand that is not a number.
Value arithmetic(ArithmeticOp op, const Value& left, const Value& right) {
  if (is_numeric(left) && is_numeric(right)) {
    const Number a = number_of(left);
    const Number b = number_of(right);
    if (a.integral && b.integral && op != ArithmeticOp::divide) {
      return integer_arithmetic(op, a.i, b.i);
    }
    return float_arithmetic(op, a.as_double(), b.as_double());
  }
  if (op == ArithmeticOp::add) {
    if (is_text(left) && is_text(right)) {
      if (is_markup(left) || is_markup(right)) return concatenate(left, right);
      std::string out;
      out.reserve(text_of(left).size() + text_of(right).size());
      out += text_of(left);
      out += text_of(right);
      return out;
    }
    if (left.is_array() && right.is_array()) {
      // Works on a copy, so joining lists leaves both operands as they were.
      Value out = left;
      for (const auto& item : right) out.push_back(item);
      return out;
    }
  }
  if (op == ArithmeticOp::multiply) {
    // is_number_integer() is false for bools and floats, so "ab" * true and "ab" * 2.0 end in
    // unsupported().
    if ((is_text(left) || left.is_array()) && right.is_number_integer()) {
      return repeat(left, right.get<long long>());
    }
    if (left.is_number_integer() && (is_text(right) || right.is_array())) {
      return repeat(right, left.get<long long>());
    }
  }
  if (op == ArithmeticOp::modulo && is_text(left)) {
    std::vector<Value> args;
    // A list supplies one argument per item; any other value is the single argument. So "%s" % [1,
    // 2] fails with one argument left over.
    if (right.is_array()) {
      args.assign(right.begin(), right.end());
    } else {
      args.push_back(right);
    }
    return percent_format(text_of(left), args);
  }
  unsupported(op, left, right);
}

Value negate(const Value& v) {
  if (!is_numeric(v)) throw EvalError("bad operand type for unary -: '" + std::string(type_name(v)) + "'");
  const Number n = number_of(v);
  if (n.integral) {
    // The positive counterpart does not fit a long long, so it becomes a double.
    if (n.i == LLONG_MIN) return -static_cast<double>(n.i);
    return -n.i;
  }
  return -n.d;
}

Value concatenate(const Value& left, const Value& right) {
  const bool left_markup = is_markup(left);
  const bool right_markup = is_markup(right);
  std::string out;
  if (!left_markup && !right_markup) {
    append_text(out, left);
    append_text(out, right);
    return out;
  }
  // Markup is copied as it stands and everything else is escaped, so existing markup is not
  // escaped twice. Left must come before right, as both append to out.
  for (const Value* side : {&left, &right}) {
    if (is_markup(*side)) {
      out += markup_text(*side);
    } else if (side->is_string()) {
      append_escaped(out, side->get_ref<const std::string&>());
    } else {
      append_escaped(out, to_text(*side));
    }
  }
  return markup(std::move(out));
}

bool values_equal(const Value& left, const Value& right) {
  // Comes first so that an undefined value equals another undefined one but never null.
  if (left.is_discarded() || right.is_discarded()) return left.is_discarded() && right.is_discarded();
  if (is_numeric(left) && is_numeric(right)) {
    const Number a = number_of(left);
    const Number b = number_of(right);
    if (a.integral && b.integral) return a.i == b.i;
    // One side is not integral, so both are compared as doubles: 1 == 1.0 holds.
    return a.as_double() == b.as_double();
  }
  // Must precede the object case, because markup is held as an object yet should equal a string
  // with the same text.
  if (is_text(left) && is_text(right)) return text_of(left) == text_of(right);
  if (left.is_null() || right.is_null()) return left.is_null() && right.is_null();
  if (left.is_array() && right.is_array()) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (!values_equal(left[i], right[i])) return false;
    }
    return true;
  }
  if (left.is_object() && right.is_object()) {
    if (left.size() != right.size()) return false;
    // With equal sizes, finding each left key on the right is enough; no extra key can remain
    // there.
    for (auto it = left.begin(); it != left.end(); ++it) {
      auto other = right.find(it.key());
      if (other == right.end() || !values_equal(*it, *other)) return false;
    }
    return true;
  }
  return false;
}

int compare_values(const Value& left, const Value& right) {
  if (is_numeric(left) && is_numeric(right)) {
    const Number a = number_of(left);
    const Number b = number_of(right);
    if (a.integral && b.integral) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    const double x = a.as_double();
    const double y = b.as_double();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (is_text(left) && is_text(right)) {
    // Compares byte by byte, so "Z" sorts before "a".
    const int c = text_of(left).compare(text_of(right));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (left.is_array() && right.is_array()) {
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Skipping equal items first lets lists share items that have no order, such as null. The
      // first unequal pair decides, and throws if it cannot be ordered. If one list is a prefix of
      // the other the shorter is less: [1, 2] comes before [1, 2, 0].
      if (values_equal(left[i], right[i])) continue;
      return compare_values(left[i], right[i]);
    }
    return left.size() < right.size() ? -1 : (left.size() > right.size() ? 1 : 0);
  }
  throw EvalError("cannot compare '" + std::string(type_name(left)) + "' with '" + std::string(type_name(right)) + "'");
}

bool contains(const Value& container, const Value& item) {
  if (is_text(container)) {
    if (!is_text(item)) {
      throw EvalError("'in <string>' requires a string as left operand, not '" + std::string(type_name(item)) + "'");
    }
    return text_of(container).find(text_of(item)) != std::string_view::npos;
  }
  if (container.is_array()) {
    for (const auto& element : container) {
      if (values_equal(element, item)) return true;
    }
    return false;
  }
  if (container.is_object()) {
    // Keys are strings, so another type is simply not contained, while a text container throws for
    // it.
    if (!item.is_string()) return false;
    return container.contains(item.get_ref<const std::string&>());
  }
  if (container.is_null() || container.is_discarded()) return false;
  throw EvalError("argument of type '" + std::string(type_name(container)) + "' is not iterable");
}

// Copies plain characters and rebuilds each conversion as a small printf format in spec. "%05d"
// with 42 collects "%05", becomes "%05lld" and prints 00042. Too few and too many arguments both
// throw.
std::string percent_format(std::string_view format, const std::vector<Value>& args) {
  std::string out;
  std::size_t next_arg = 0;
  auto take = [&]() -> const Value& {
    if (next_arg >= args.size()) throw EvalError("not enough arguments for format string");
    return args[next_arg++];
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    std::string spec = "%";
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos) {
      spec += format[j++];
    }
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') spec += format[j++];
    // -1 means no precision was given; a lone '.' means 0, as in printf, so "%.s" prints nothing.
    int precision = -1;
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      precision = 0;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        precision = precision * 10 + (format[j] - '0');
        spec += format[j++];
      }
    }
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
    if (j >= format.size()) throw EvalError("incomplete format");
    const char conversion = format[j];
    // Leaves i on the conversion character, and the loop's ++i then steps past it.
    i = j;
    char buffer[512];
    switch (conversion) {
      case '%': out += '%'; break;
      case 's':
      case 'r': {
        std::string text = to_text(take());
        if (precision >= 0 && static_cast<std::size_t>(precision) < text.size()) text.resize(precision);
        // Cutting at the '.' keeps precision digits out of the width. "%5.2s" with "abc" has width
        // 5 and precision 2, which gives three spaces and "ab".
        const std::string pad_spec = spec.substr(0, spec.find('.'));
        const bool left_justify = pad_spec.find('-') != std::string::npos;
        std::size_t width = 0;
        for (char c : pad_spec) {
          if (c >= '0' && c <= '9') width = width * 10 + static_cast<std::size_t>(c - '0');
        }
        const std::size_t length = text.size();
        if (!left_justify && width > length) out.append(width - length, ' ');
        out += text;
        if (left_justify && width > length) out.append(width - length, ' ');
        break;
      }
      case 'd':
      case 'i':
      case 'x':
      case 'X':
      case 'o': {
        const long long n = to_integer(take());
        const char c = conversion == 'i' ? 'd' : conversion;
        // The argument is a long long, so the format needs "ll"; any l or h in the template was
        // skipped above and cannot clash with it.
        std::snprintf(buffer, sizeof buffer, (spec + "ll" + c).c_str(), n);
        out += buffer;
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        const double d = to_double(take());
        std::snprintf(buffer, sizeof buffer, (spec + conversion).c_str(), d);
        out += buffer;
        break;
      }
      default: throw EvalError(std::string("unsupported format character '") + conversion + "'");
    }
  }
  if (next_arg < args.size()) throw EvalError("not all arguments converted during string formatting");
  return out;
}

}  // namespace quorva::tmpl::detail
