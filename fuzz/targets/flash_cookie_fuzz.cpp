// The quorva_flash cookie as a browser may send it back: any text, read by flash::decode. The
// first byte chooses between the raw cookie value and a JSON payload wrapped in base64url, so the
// JSON reading is reached as often as the base64 reading.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base64.hpp"
#include "web/flash.hpp"

using namespace quorva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string cookie = data[0] % 2 == 0 ? rest : base64::url_encode(rest);

  const std::optional<web::Flash> flash = web::flash::decode(cookie);
  if (flash) {
    if (flash->message.empty()) __builtin_trap();
    if (flash->level != "success" && flash->level != "error" && flash->level != "warning") __builtin_trap();
    // What was read is written back the same way.
    const std::optional<web::Flash> again = web::flash::decode(web::flash::encode(*flash));
    if (!again || again->message != flash->message || again->level != flash->level) __builtin_trap();
  }

  // Messages carry text people typed (names, cells of a statement): any bytes must make a cookie.
  web::Flash typed{rest, "warning"};
  const std::optional<web::Flash> back = web::flash::decode(web::flash::encode(typed));
  if (!rest.empty() && !back) __builtin_trap();
  return 0;
}
