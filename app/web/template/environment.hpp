// The template engine's entry point: loads a folder of Jinja-syntax
// templates once, then renders them against JSON contexts.
//
// The language is the subset of Jinja the pages need: {{ }}, if/elif/else,
// for (with loop.*, else, `if` filter, `k, v` unpacking), set (also
// `set ns.attr` and block form), with, extends/block/super(), include,
// macro, import/from-import, comments, whitespace control and raw. Output is
// always HTML-escaped unless the value is markup (see value.hpp).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "web/template/value.hpp"

namespace quorva::tmpl {

namespace detail {
struct EnvironmentState;
}

class Environment {
 public:
  // Loads and parses every file under `root`, recursively; a template's name
  // is its path relative to root with '/' separators ("auth/login.html").
  // Hidden files (name starting with '.') are skipped. A syntax error in any
  // file throws TemplateError "file:line: what". An empty or absent root
  // gives an environment without templates.
  explicit Environment(std::filesystem::path root = {});
  ~Environment();
  Environment(Environment&&) noexcept;
  Environment& operator=(Environment&&) noexcept;

  // Strict: a name found nowhere (frames, context, globals, functions) is a
  // render error, except under `is defined`/`is undefined` and `default`.
  // Missing attributes and keys stay undefined either way.
  void set_strict(bool strict);

  // Adds or replaces a filter `x|name(...)`. It receives null for undefined
  // values. Exceptions it throws become TemplateErrors naming the line.
  void add_filter(std::string name, Filter f);

  // Adds or replaces a global function `name(...)`, same rules as filters.
  void add_function(std::string name, Function f);

  // Adds or replaces a global value, visible to every template unless the
  // render context has the same name.
  void add_global(std::string name, Value v);

  // Whether a template of that name was loaded.
  bool has_template(std::string_view name) const;

  // The names of all loaded templates, sorted.
  std::vector<std::string> template_names() const;

  // Renders a loaded template with `context` (a JSON object of names).
  // Thread-safe for concurrent renders once set-up calls are done. Every
  // failure throws TemplateError "name:line: what".
  std::string render(std::string_view name, const Value& context) const;

  // Parses and renders `source` (named "<string>" in errors); it may extend,
  // include and import loaded templates.
  std::string render_string(std::string_view source, const Value& context) const;

 private:
  std::unique_ptr<detail::EnvironmentState> state_;
};

}  // namespace quorva::tmpl
