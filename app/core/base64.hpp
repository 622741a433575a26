#pragma once
// URL-safe Base64 without padding (RFC 4648 section 5).

#include <optional>
#include <string>
#include <string_view>

namespace quorva::base64 {

std::string url_encode(std::string_view bytes);

// Accepts text with or without "=" padding; nothing for anything that is not base64url.
std::optional<std::string> url_decode(std::string_view text);

}  // namespace quorva::base64
