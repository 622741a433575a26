#include "services/books/hashing/hashing.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/python_float.hpp"
#include "core/text.hpp"
#include "services/access/crypto/crypto.hpp"

#include <openssl/evp.h>

namespace quorva::hashing {

std::string sha256_hex(std::string_view data) { return crypto::sha256_hex(data); }

struct Sha256::State {
  EVP_MD* digest = nullptr;
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : state_(new State) {
  state_->digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  state_->context = EVP_MD_CTX_new();
  if (!state_->digest || !state_->context) {
    EVP_MD_free(state_->digest);
    EVP_MD_CTX_free(state_->context);
    delete state_;
    throw std::runtime_error("SHA-256 is not available");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->context);
  EVP_MD_free(state_->digest);
  delete state_;
}

void Sha256::hex_into(std::string_view data, char (&out)[64]) {
  static constexpr char digits[] = "0123456789abcdef";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestInit_ex(state_->context, state_->digest, nullptr) != 1 ||
      EVP_DigestUpdate(state_->context, data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(state_->context, digest, &length) != 1 || length != 32) {
    throw std::runtime_error("SHA-256 failed");
  }
  for (std::size_t i = 0; i < 32; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0f];
  }
}

double round_to_cents_half_even(double value) {
  if (!std::isfinite(value) || value == 0) return value;
  // value = mantissa * 2^exponent exactly, with a 53-bit whole mantissa.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  if (exponent >= 0) return value;  // a whole number: nothing after the point to round

  // cents = mantissa * 100 / 2^-exponent, rounded half to even, all in exact integers.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * 100;
  const int shift = -exponent;
  std::uint64_t cents = 0;
  if (shift < 127) {
    const unsigned __int128 whole = scaled >> shift;
    const unsigned __int128 remainder = scaled - (whole << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    cents = static_cast<std::uint64_t>(whole);
    if (remainder > half || (remainder == half && (cents & 1) == 1)) ++cents;
  }  // else far below half a cent: zero

  // Back to the nearest double through the decimal text, as a correctly rounded reader does.
  std::string digits = std::to_string(cents);
  if (digits.size() < 3) digits = std::string(3 - digits.size(), '0') + digits;
  digits = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
  double rounded = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
  return std::copysign(rounded, value);
}

std::string fingerprint_amount(double value) {
  std::string text;
  append_fingerprint_amount(text, value);
  return text;
}

void append_fingerprint_amount(std::string& out, double value) {
  if (value == 0 || std::isnan(value)) {
    out += '0';
    return;
  }
  // Short path: the value is the double nearest some whole number of cents c. Below 1e13 two
  // cent values are always distinct doubles, so rounding leaves the value as it is and its
  // shortest round-trip text is c / 100 with trailing zeros dropped (at least one decimal kept).
  if (std::fabs(value) < 1e13) {
    const double cents = std::nearbyint(value * 100);
    if (cents / 100 == value) {
      const auto whole_cents = static_cast<long long>(std::fabs(cents));
      char buffer[32];
      char* end = buffer;
      if (value < 0) *end++ = '-';
      end = std::to_chars(end, buffer + sizeof buffer, whole_cents / 100).ptr;
      *end++ = '.';
      const int fraction = static_cast<int>(whole_cents % 100);
      *end++ = static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
      out.append(buffer, end);
      return;
    }
  }
  out += python_float_repr(round_to_cents_half_even(value));
}

}  // namespace quorva::hashing
