// Methods templates call on values: a few of Python's str and dict methods.
#include "web/template/builtins.hpp"
#include "web/template/operators.hpp"
#include "web/template/text.hpp"

namespace quorva::tmpl::detail {
namespace {

// An array affix matches as soon as one member does, so a list of prefixes can be tested in one
// call; an empty array matches nothing.
bool matches_affix(std::string_view text, const Value& affix, bool at_start) {
  auto check = [&](const Value& candidate) {
    const std::string_view part = text_view(candidate);
    return at_start ? text.starts_with(part) : text.ends_with(part);
  };
  if (affix.is_array()) {
    for (const auto& candidate : affix) {
      if (check(candidate)) return true;
    }
    return false;
  }
  return check(affix);
}

// Reads positional arguments only. replace("a") asks for index 1 with one argument present, so it
// throws "replace() is missing an argument".
const Value& required_argument(const Arguments& args, std::size_t index, std::string_view method) {
  if (index >= args.positional.size()) {
    throw EvalError(std::string(method) + "() is missing an argument");
  }
  return args.positional[index];
}

// A missing argument and an explicit none both come back as an empty string, so strip() and
// strip(none) behave alike.
std::string strip_chars(const Arguments& args) {
  const Value* chars = argument(args, 0, "chars");
  return (chars && !chars->is_null()) ? std::string(text_view(*chars)) : std::string();
}

// Sets found before the name is tested and clears it only when no name matched, so callers must
// read found, not the returned null, to tell an unknown method.
Value text_method(std::string_view text, std::string_view name, const Arguments& args, bool& found) {
  found = true;
  if (name == "startswith") return matches_affix(text, required_argument(args, 0, name), true);
  if (name == "endswith") return matches_affix(text, required_argument(args, 0, name), false);
  if (name == "lower") return to_lower(text);
  if (name == "upper") return to_upper(text);
  if (name == "title") return title_case(text);
  if (name == "capitalize") return capitalize(text);
  if (name == "strip") return std::string(strip(text, strip_chars(args)));
  if (name == "lstrip") return std::string(strip_left(text, strip_chars(args)));
  if (name == "rstrip") return std::string(strip_right(text, strip_chars(args)));
  if (name == "split") {
    const Value* separator = argument(args, 0, "sep");
    const std::string sep = (separator && !separator->is_null()) ? std::string(text_view(*separator)) : "";
    // Only a separator the template passed explicitly can fail here; a missing one or none also
    // leaves sep empty but goes on to split().
    if (separator && !separator->is_null() && sep.empty()) throw EvalError("split() separator is empty");
    Value out = Value::array();
    for (auto& piece : split(text, sep, integer_argument(args, 1, "maxsplit", -1))) out.push_back(std::move(piece));
    return out;
  }
  if (name == "replace") {
    return replace_all(text, text_view(required_argument(args, 0, name)), text_view(required_argument(args, 1, name)),
                       integer_argument(args, 2, "count", -1));
  }
  if (name == "join") {
    std::string out;
    bool first = true;
    Value storage;
    for (const auto& item : list_view(required_argument(args, 0, name), storage)) {
      if (!first) out += text;
      first = false;
      out += text_view(item);
    }
    return out;
  }
  if (name == "count") {
    const std::string_view needle = text_view(required_argument(args, 0, name));
    // Must be handled apart: the loop below advances by the needle's length, so an empty needle
    // would find the same position for ever.
    if (needle.empty()) return static_cast<long long>(code_point_count(text) + 1);
    long long count = 0;
    // Resuming after the whole match counts without overlap: "aaa" holds "aa" once.
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
      ++count;
    }
    return count;
  }
  found = false;
  return nullptr;
}

Value object_method(const Value& self, std::string_view name, const Arguments& args, bool& found) {
  found = true;
  if (name == "get") {
    const Value& key = required_argument(args, 0, name);
    // A key that is not a string cannot be in the object, so it falls through to the default
    // instead of throwing. A key that is present with a null value returns that null, not the
    // default.
    if (key.is_string()) {
      auto it = self.find(key.get_ref<const std::string&>());
      if (it != self.end()) return *it;
    }
    const Value* fallback = argument(args, 1, "default");
    return fallback ? *fallback : Value(nullptr);
  }
  if (name == "items") {
    Value out = Value::array();
    // Each entry becomes a two-item array. items, keys and values walk the object in the same
    // order, so their results line up.
    for (auto it = self.begin(); it != self.end(); ++it) out.push_back(Value::array({it.key(), *it}));
    return out;
  }
  if (name == "keys") {
    Value out = Value::array();
    for (auto it = self.begin(); it != self.end(); ++it) out.push_back(it.key());
    return out;
  }
  if (name == "values") {
    Value out = Value::array();
    for (const auto& item : self) out.push_back(item);
    return out;
  }
  found = false;
  return nullptr;
}

}  // namespace

Value call_method(const Value& self, std::string_view name, const Arguments& args, bool& found) {
  // Markup must be tested before is_object(), because a markup value is itself held as an object.
  // text_method gets only the characters and cannot tell markup from a plain string.
  if (self.is_string() || is_markup(self)) return text_method(text_view(self), name, args, found);
  if (self.is_object()) return object_method(self, name, args, found);
  found = false;
  return nullptr;
}

}  // namespace quorva::tmpl::detail
