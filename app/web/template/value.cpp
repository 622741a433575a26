#include "web/template/value.hpp"

#include "core/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quorva::tmpl {
namespace {

constexpr std::string_view kMarkupKey = "__markup__";

void append_python_string_literal(std::string& out, std::string_view text) {
  const char quote =
      (text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos) ? '"' : '\'';
  out += quote;
  for (char c : text) {
    if (c == '\\' || c == quote) out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += quote;
}

// Python's repr() of a value inside a list or dict.
void append_repr(std::string& out, const Value& v) {
  if (v.is_string()) {
    append_python_string_literal(out, v.get_ref<const std::string&>());
  } else if (is_markup(v)) {
    append_python_string_literal(out, markup_text(v));
  } else {
    append_text(out, v);
  }
}

}  // namespace

Value markup(std::string html) {
  Value v = Value::object();
  v.emplace(kMarkupKey, std::move(html));
  return v;
}

bool is_markup(const Value& v) {
  if (!v.is_object() || v.size() != 1) return false;
  auto it = v.find(kMarkupKey);
  return it != v.end() && it->is_string();
}

const std::string& markup_text(const Value& v) {
  static const std::string empty;
  if (!is_markup(v)) return empty;
  return v.find(kMarkupKey)->get_ref<const std::string&>();
}

const Value& undefined_value() {
  static const Value undefined(Value::value_t::discarded);
  return undefined;
}

bool is_undefined(const Value& v) { return v.is_discarded(); }

bool is_truthy(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded: return false;
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<std::int64_t>() != 0;
    case Value::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
    case Value::value_t::number_float: return v.get<double>() != 0.0;
    case Value::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Value::value_t::array:
    case Value::value_t::binary: return !v.empty();
    case Value::value_t::object:
      if (is_markup(v)) return !markup_text(v).empty();
      return !v.empty();
  }
  return false;
}

std::string format_float(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";

  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  // Split "-1.2345e+02" into sign, digits "12345" and exponent 2.
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out += '.';
        out.append(digits, int_len, std::string::npos);
      }
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }

  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out.append(digits, 1, std::string::npos);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

void append_text(std::string& out, const Value& v) {
  char buffer[32];
  switch (v.type()) {
    case Value::value_t::discarded: return;
    case Value::value_t::null: out += "None"; return;
    case Value::value_t::boolean: out += v.get<bool>() ? "True" : "False"; return;
    case Value::value_t::number_integer: {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::int64_t>());
      out.append(buffer, r.ptr);
      return;
    }
    case Value::value_t::number_unsigned: {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v.get<std::uint64_t>());
      out.append(buffer, r.ptr);
      return;
    }
    case Value::value_t::number_float: out += format_float(v.get<double>()); return;
    case Value::value_t::string: out += v.get_ref<const std::string&>(); return;
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        append_repr(out, item);
      }
      out += ']';
      return;
    }
    case Value::value_t::object: {
      if (is_markup(v)) {
        out += markup_text(v);
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        append_python_string_literal(out, key);
        out += ": ";
        append_repr(out, item);
      }
      out += '}';
      return;
    }
    case Value::value_t::binary: return;
  }
}

std::string to_text(const Value& v) {
  if (v.is_string()) return v.get_ref<const std::string&>();
  std::string out;
  append_text(out, v);
  return out;
}

void append_escaped(std::string& out, std::string_view text) { text::append_html_escaped(out, text); }

std::string escape_html(std::string_view text) { return text::html_escape(text); }

void append_output(std::string& out, const Value& v) {
  if (v.is_string()) {
    append_escaped(out, v.get_ref<const std::string&>());
  } else if (v.is_object() && is_markup(v)) {
    out += markup_text(v);
  } else if (v.is_number() || v.is_boolean() || v.is_null() || v.is_discarded()) {
    append_text(out, v);  // nothing to escape in these
  } else {
    append_escaped(out, to_text(v));
  }
}

}  // namespace quorva::tmpl
