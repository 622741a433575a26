#pragma once
// Turning a failure into the page (or JSON) the user sees.

#include <exception>

#include "web/http.hpp"

namespace quorva::web {

class Application;

// The answer for a failure raised while handling `request`: HTTP errors, an
// identifier out of range, form values that could not be read, or anything
// unexpected (logged with a reference the user can quote).
Response error_response(Application& app, const Request& request, std::exception_ptr failure);

}  // namespace quorva::web
