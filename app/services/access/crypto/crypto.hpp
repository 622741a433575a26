#pragma once
// SHA-256, HMAC-SHA256, PBKDF2 and random bytes (OpenSSL), as lower-case hex where text is wanted.

#include <string>
#include <string_view>

namespace quorva::crypto {

std::string sha256_hex(std::string_view data);
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
std::string pbkdf2_sha256_hex(std::string_view password, std::string_view salt, int iterations, int key_length);
// `count` bytes from the secure random source, as 2*count hex characters.
std::string random_hex(std::size_t count);
// Compares in time that does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace quorva::crypto
