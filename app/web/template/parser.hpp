// Turns template source into a Template tree.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "web/template/ast.hpp"

namespace quorva::tmpl::detail {

// Parses `source` as the template `name`. A syntax error throws TemplateError
// "name:line: what".
std::unique_ptr<Template> parse_template(std::string name, std::string_view source);

}  // namespace quorva::tmpl::detail
