// Built-in filters on text and HTML: case, trimming, escaping, and the house
// rules for links (`url`) and data inside <script> (`tojson`).
#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/text.hpp"

namespace quorva::tmpl::detail {
namespace {

// Text filters keep markup as markup, as Jinja's Markup methods do.
Value same_kind(const Value& input, std::string text) {
  // `text` must already be HTML when the input is markup, since it is wrapped again without
  // escaping. That holds for callers that edit text_of(input).
  return is_markup(input) ? markup(std::move(text)) : Value(std::move(text));
}

std::string text_of(const Value& input) { return is_markup(input) ? markup_text(input) : to_text(input); }

// Applying it twice changes nothing more: "a<b" becomes the markup "a&lt;b", which a second
// `escape` returns as it is. forceescape_filter has no such shortcut and turns it into
// "a&amp;lt;b".
Value escape_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (is_markup(input)) return input;
  return markup(escape_html(to_text(input)));
}

Value forceescape_filter(const Value& input, const Arguments&, const FilterHost&) {
  return markup(escape_html(text_of(input)));
}

// Changes the kind and not the text: nothing is escaped here, and output leaves markup as it is,
// so the template's author answers for the content.
Value safe_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (is_markup(input)) return input;
  return markup(to_text(input));
}

Value string_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (is_markup(input)) return input;
  return to_text(input);
}

Value upper_filter(const Value& input, const Arguments&, const FilterHost&) {
  return same_kind(input, to_upper(text_of(input)));
}

Value lower_filter(const Value& input, const Arguments&, const FilterHost&) {
  return same_kind(input, to_lower(text_of(input)));
}

Value capitalize_filter(const Value& input, const Arguments&, const FilterHost&) {
  return same_kind(input, capitalize(text_of(input)));
}

Value title_filter(const Value& input, const Arguments&, const FilterHost&) {
  return same_kind(input, title_case(text_of(input)));
}

Value trim_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const Value* chars = argument(args, 0, "chars");
  const std::string set = (chars && !chars->is_null()) ? to_text(*chars) : std::string();
  return same_kind(input, std::string(strip(text_of(input), set)));
}

Value replace_filter(const Value& input, const Arguments& args, const FilterHost&) {
  if (args.positional.size() < 2) throw EvalError("replace needs the old and the new text");
  const long long count = integer_argument(args, 2, "count", -1);
  if (!is_markup(input)) {
    return replace_all(to_text(input), to_text(args.positional[0]), to_text(args.positional[1]), count);
  }
  // On markup, plain arguments are escaped so the result stays safe.
  auto as_html = [](const Value& v) { return is_markup(v) ? markup_text(v) : escape_html(to_text(v)); };
  // The search text is escaped too, to match how it stands in HTML: replacing "&" by "+" in the
  // markup "a &amp; b" looks for "&amp;" and gives "a + b".
  return markup(replace_all(markup_text(input), as_html(args.positional[0]), as_html(args.positional[1]), count));
}

Value truncate_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const std::string text = text_of(input);
  const long long length = integer_argument(args, 0, "length", 255);
  const bool kill_words = bool_argument(args, 1, "killwords", false);
  const std::string end = text_argument(args, 2, "end", "...");
  const long long leeway = integer_argument(args, 3, "leeway", 5);
  const auto end_length = static_cast<long long>(code_point_count(end));
  if (length < end_length) throw EvalError("truncate length is shorter than its end text");
  // With length 10 and leeway 5, a text of 15 code points stays whole, while one of 16 is cut to 7
  // plus "...". The cut is placed by code point offset, so it does not split a character.
  if (static_cast<long long>(code_point_count(text)) <= length + leeway) return same_kind(input, text);
  std::string kept = text.substr(0, code_point_offset(text, static_cast<std::size_t>(length - end_length)));
  // Drops the last word, which may be incomplete: "hello world" with length 9 and leeway 0 is cut
  // to "hello ", then to "hello", and gives "hello...". Text without a space stays cut at the
  // limit.
  if (!kill_words) {
    const std::size_t space = kept.rfind(' ');
    if (space != std::string::npos) kept.resize(space);
  }
  // On markup, a plain end text is escaped like any text put into it.
  const Value* end_value = argument(args, 2, "end");
  const bool plain_end = !(end_value && is_markup(*end_value));
  return same_kind(input, kept + (is_markup(input) && plain_end ? escape_html(end) : end));
}

Value format_filter(const Value& input, const Arguments& args, const FilterHost&) {
  return percent_format(text_of(input), args.positional);
}

Value nl2br_filter(const Value& input, const Arguments&, const FilterHost&) {
  // Escaping comes first, as the line breaks added below would otherwise be escaped too.
  const std::string html = is_markup(input) ? markup_text(input) : escape_html(to_text(input));
  std::string out;
  out.reserve(html.size() + 16);
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '\r' || html[i] == '\n') {
      // Takes "\r\n" as one line break, while a lone '\r' or '\n' counts on its own.
      if (html[i] == '\r' && i + 1 < html.size() && html[i + 1] == '\n') ++i;
      out += "<br>\n";
    } else {
      out += html[i];
    }
  }
  return markup(std::move(out));
}

void percent_encode(std::string& out, std::string_view text, std::string_view safe, bool plus_for_space) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // unsigned char keeps the table indexes below within 0 to 15. Encoding goes byte by byte, so "é"
  // in UTF-8 becomes "%C3%A9".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '~';
    if (unreserved || (c != 0 && safe.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && plus_for_space) {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
}

// An object becomes a query string, {"a b": "x&y"} giving "a+b=x%26y". Other input is encoded like
// a path: '/' stays and a space becomes "%20".
Value urlencode_filter(const Value& input, const Arguments&, const FilterHost&) {
  std::string out;
  if (input.is_object() && !is_markup(input)) {
    for (auto it = input.begin(); it != input.end(); ++it) {
      // Works even after an empty key, since the first pair has written at least its '='.
      if (!out.empty()) out += '&';
      percent_encode(out, it.key(), "", true);
      out += '=';
      percent_encode(out, to_text(*it), "", true);
    }
    return out;
  }
  percent_encode(out, text_of(input), "/", false);
  return out;
}

// House rule: a link built from data may only lead to http, https, mailto or
// a relative address. Browsers ignore white space and control characters
// inside a scheme ("java\tscript:"), so those are dropped before looking.
Value url_filter(const Value& input, const Arguments&, const FilterHost&) {
  if (input.is_null() || input.is_discarded()) return "";
  std::string text = text_of(input);
  std::string squeezed;
  squeezed.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte != 0x7F) squeezed += c;
  }
  // Reads up to the first ':' or the first character that cannot belong to a scheme.
  // "java\tscript:x" is squeezed to "javascript:x" and gives "#", while "a/b:c" stops at '/' and
  // counts as relative.
  for (std::size_t i = 0; i < squeezed.size(); ++i) {
    const char c = squeezed[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool scheme_char = letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (c == ':' && i > 0) {
      const std::string scheme = to_lower(std::string_view(squeezed).substr(0, i));
      // The scheme is lower-cased first, so "HTTPS:" passes. The original text is returned, not
      // the squeezed copy used for the check.
      if (scheme == "http" || scheme == "https" || scheme == "mailto") return text;
      return "#";
    }
    if (!scheme_char || (i == 0 && !letter)) break;  // no scheme: a relative address
  }
  return text;
}

// Data for a <script>: JSON with < > & ' written as \u escapes, so no text
// inside it can close the script element or an attribute.
Value tojson_filter(const Value& input, const Arguments& args, const FilterHost&) {
  const Value* indent_arg = argument(args, 0, "indent");
  const int indent = (indent_arg && indent_arg->is_number_integer()) ? indent_arg->get<int>() : -1;
  // Markup has to be tested first and reduced to its text, before the checks for arrays and
  // objects; undefined becomes null. It is a std::function because the lambda calls itself for
  // nested values.
  std::function<Value(const Value&)> plain = [&](const Value& v) -> Value {
    if (is_markup(v)) return markup_text(v);
    if (v.is_discarded()) return nullptr;
    if (v.is_array()) {
      Value out = Value::array();
      for (const auto& item : v) out.push_back(plain(item));
      return out;
    }
    if (v.is_object()) {
      Value out = Value::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = plain(*it);
      return out;
    }
    return v;
  };
  // Invalid UTF-8 is replaced with U+FFFD; with its default handler dump() would throw.
  const std::string json = plain(input).dump(indent, ' ', false, Value::error_handler_t::replace);
  std::string out;
  out.reserve(json.size() + 16);
  for (char c : json) {
    // In JSON these four characters can occur inside strings but not in the structure, so
    // replacing them after the dump leaves the data the same for a parser.
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\'': out += "\\u0027"; break;
      default: out += c;
    }
  }
  // Returned as markup so that output does not escape the double quotes of the JSON.
  return markup(std::move(out));
}

}  // namespace

std::vector<std::pair<std::string_view, BuiltinFilter>> builtin_text_filters() {
  return {
      {"escape", escape_filter},
      {"e", escape_filter},
      {"forceescape", forceescape_filter},
      {"safe", safe_filter},
      {"string", string_filter},
      {"upper", upper_filter},
      {"lower", lower_filter},
      {"capitalize", capitalize_filter},
      {"title", title_filter},
      {"trim", trim_filter},
      {"replace", replace_filter},
      {"truncate", truncate_filter},
      {"format", format_filter},
      {"nl2br", nl2br_filter},
      {"urlencode", urlencode_filter},
      {"url", url_filter},
      {"tojson", tojson_filter},
  };
}

}  // namespace quorva::tmpl::detail
