// What an Environment holds, shared with the renderer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "web/template/ast.hpp"
#include "web/template/builtins.hpp"
#include "web/template/value.hpp"

namespace quorva::tmpl::detail {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// A map from names that can be searched with a string_view.
template <class T>
using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// A filter is either built in (sees undefined values as they are) or
// registered by the application.
struct FilterEntry {
  BuiltinFilter builtin = nullptr;
  Filter registered;
};

struct EnvironmentState {
  NameMap<std::unique_ptr<Template>> templates;
  NameMap<FilterEntry> filters;
  NameMap<Function> functions;
  Value globals = Value::object();
  bool strict = false;

  const Template* find_template(std::string_view name) const {
    auto it = templates.find(name);
    return it == templates.end() ? nullptr : it->second.get();
  }
};

}  // namespace quorva::tmpl::detail
