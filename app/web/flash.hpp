#pragma once
// Flash messages: one message carried to the next page in the quorva_flash
// cookie. The cookie holds base64url of a small JSON object, so no text typed
// by a user ever appears raw in a response header.

#include <optional>
#include <string>

#include "web/http.hpp"

namespace quorva::web::flash {

inline constexpr const char* cookie_name = "quorva_flash";

// The cookie value for a message.
std::string encode(const Flash& flash);

// The message in a cookie value, or nothing when it is not one of ours.
std::optional<Flash> decode(const std::string& cookie_value);

// Before the handler: reads the cookie into the request.
void read(Request& request);

// After the handler: sets the new flash, or deletes a consumed cookie.
void write(const Request& request, Response& response);

}  // namespace quorva::web::flash
