#include "web/flash.hpp"

#include <nlohmann/json.hpp>

#include "core/base64.hpp"

namespace quorva::web::flash {

std::string encode(const Flash& flash) {
  nlohmann::json object = {{"message", flash.message}, {"level", flash.level}};
  // Messages quote what people typed, which need not be UTF-8: such bytes become U+FFFD
  // instead of an exception after the handler's work is done.
  return base64::url_encode(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<Flash> decode(const std::string& cookie_value) {
  auto bytes = base64::url_decode(cookie_value);
  if (!bytes) return std::nullopt;
  nlohmann::json object = nlohmann::json::parse(*bytes, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return std::nullopt;
  auto message = object.find("message");
  if (message == object.end() || !message->is_string() || message->get<std::string>().empty()) return std::nullopt;
  Flash flash{message->get<std::string>(), "success"};
  if (auto level = object.find("level"); level != object.end() && level->is_string()) {
    std::string value = level->get<std::string>();
    if (value == "success" || value == "error" || value == "warning") flash.level = value;
  }
  return flash;
}

void read(Request& request) {
  request.flash.reset();
  request.flash_cookie_seen = false;
  auto found = request.cookies.find(cookie_name);
  if (found == request.cookies.end()) return;
  request.flash_cookie_seen = true;
  request.flash = decode(found->second);
}

void write(const Request& request, Response& response) {
  if (response.new_flash) {
    response.set_cookies.push_back(std::string(cookie_name) + "=" + encode(*response.new_flash) +
                                   "; Max-Age=15; Path=/; HttpOnly; SameSite=Lax");
  } else if (request.flash_cookie_seen) {
    response.set_cookies.push_back(std::string(cookie_name) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax");
  }
}

}  // namespace quorva::web::flash
