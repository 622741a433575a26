#pragma once
// Turns templates into pages: the template set loaded once, the filters and
// globals every template may use, and the context every page receives.

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "db/connection_pool.hpp"
#include "web/http.hpp"
#include "web/template/environment.hpp"

namespace quorva::web {

class Renderer {
 public:
  // Loads every template under `templates_dir` (a syntax error throws, naming file:line)
  // and keeps `static_dir` for the stylesheet that print documents inline.
  Renderer(const std::filesystem::path& templates_dir, std::filesystem::path static_dir, db::ConnectionPool& pool);

  // A page: the caller's values plus the common page context.
  Response render(const Request& request, const std::string& name, nlohmann::json values = nlohmann::json::object(),
                  int status = 200) const;

  // A standalone document for printing and PDFs: the caller's values plus now,
  // letterhead, company and bare = true, with the stylesheet inlined.
  std::string print_context(const std::string& name, nlohmann::json values = nlohmann::json::object()) const;

  // The template engine, for tests and checks.
  const tmpl::Environment& environment() const { return *environment_; }
  void set_strict(bool strict) { environment_->set_strict(strict); }

 private:
  nlohmann::json common_context(const Request& request, nlohmann::json values) const;

  std::unique_ptr<tmpl::Environment> environment_;
  std::filesystem::path static_dir_;
  db::ConnectionPool& pool_;
};

// Adds the page filters (money, nzdate, percent ...) and globals (icon, brand ...) to an environment.
void install_filters_and_globals(tmpl::Environment& environment);

}  // namespace quorva::web
