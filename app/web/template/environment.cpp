/*
 * Loads a folder of templates once and renders them by name. The constructor registers the
 * built-in filters, then parses each visible file under the root; filters, functions and globals
 * added later go into the same state. Both render calls end in render_parsed(), which walks a
 * parsed template with that state and the caller's context.
 */
#include "web/template/environment.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "web/template/builtins.hpp"
#include "web/template/environment_state.hpp"
#include "web/template/parser.hpp"
#include "web/template/walker.hpp"

namespace quorva::tmpl {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TemplateError(path.string() + ": cannot be read");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Expects a path relative to the root, so a root that itself lies in a dotted folder still works.
// One dotted part is enough: ".git/a" and "mail/.draft.html" are both skipped.
bool is_hidden(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (!name.empty() && name[0] == '.') return true;
  }
  return false;
}

std::string render_parsed(const detail::EnvironmentState& state, const detail::Template& t, const Value& context) {
  std::string out;
  // Reserves room up front to save regrowing: a 10000-byte source gets 20000 bytes, a tiny one
  // 4096.
  out.reserve(std::max<std::size_t>(4096, t.source_size * 2));
  detail::Walker renderer(state, context);
  try {
    renderer.render_template(t, nullptr, out);
  } catch (const TemplateError&) {
    // Caught ahead of the general handler so that a template error keeps its own message.
    throw;
  } catch (const std::exception& error) {  // a fault of our own; still report where
    throw TemplateError(t.name + ": " + error.what());
  }
  return out;
}

}  // namespace

Environment::Environment(std::filesystem::path root) : state_(std::make_unique<detail::EnvironmentState>()) {
  for (const auto& [name, filter] : detail::builtin_filters()) {
    state_->filters[std::string(name)].builtin = filter;
  }
  std::error_code ec;
  // Without a usable root the environment still has its filters and can serve render_string().
  if (root.empty() || !std::filesystem::is_directory(root, ec)) return;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    const auto relative = it->path().lexically_relative(root);
    if (is_hidden(relative)) continue;
    std::string name = relative.generic_string();
    // A file that cannot be read or parsed throws here, so the environment is not created with
    // part of its templates.
    auto parsed = detail::parse_template(name, read_file(it->path()));
    state_->templates[std::move(name)] = std::move(parsed);
  }
}

// Defined here, where EnvironmentState is a complete type, as the unique_ptr needs. A moved-from
// environment has no state and must be assigned to before further use.
Environment::~Environment() = default;
Environment::Environment(Environment&&) noexcept = default;
Environment& Environment::operator=(Environment&&) noexcept = default;

void Environment::set_strict(bool strict) { state_->strict = strict; }

void Environment::add_filter(std::string name, Filter f) {
  detail::FilterEntry& entry = state_->filters[std::move(name)];
  // Cleared so that a registered filter replaces a built-in of the same name.
  entry.builtin = nullptr;
  entry.registered = std::move(f);
}

void Environment::add_function(std::string name, Function f) { state_->functions[std::move(name)] = std::move(f); }

void Environment::add_global(std::string name, Value v) { state_->globals[std::move(name)] = std::move(v); }

bool Environment::has_template(std::string_view name) const { return state_->find_template(name) != nullptr; }

std::vector<std::string> Environment::template_names() const {
  std::vector<std::string> names;
  names.reserve(state_->templates.size());
  for (const auto& [name, t] : state_->templates) names.push_back(name);
  // Sorted so that callers do not depend on the container's order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Environment::render(std::string_view name, const Value& context) const {
  const detail::Template* t = state_->find_template(name);
  if (!t) throw TemplateError(std::string(name) + ": template not found");
  return render_parsed(*state_, *t, context);
}

std::string Environment::render_string(std::string_view source, const Value& context) const {
  // Parsed anew on every call and not stored, so it cannot be found by name afterwards.
  const auto parsed = detail::parse_template("<string>", source);
  return render_parsed(*state_, *parsed, context);
}

}  // namespace quorva::tmpl
