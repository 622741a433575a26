#pragma once
// SHA-256 fingerprints and the amount texts the journal's fingerprint text is built from.
// Both are byte-exact formats: an outside verifier recomputes them.

#include <string>
#include <string_view>

namespace quorva::hashing {

// The fingerprint that stands before the first entry of the chain.
inline constexpr std::string_view genesis_hash = "0000000000000000000000000000000000000000000000000000000000000000";

// SHA-256 of the bytes, as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view data);

// A reusable SHA-256 for hashing many texts in a row (the chain check hashes one per entry):
// the digest is looked up once and the context reused. One per thread.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  // The digest of `data` as 64 lower-case hexadecimal characters, written into `out`.
  void hex_into(std::string_view data, char (&out)[64]);

 private:
  struct State;
  State* state_;
};

// The double rounded to two decimal places from its exact binary value, an exact tie going to
// the even digit, then read back as the nearest double (2.675 -> 2.67, 0.125 -> 0.12, 1e300 -> 1e300).
double round_to_cents_half_even(double value);

// An amount as the fingerprint text writes it: "0" for zero; otherwise the amount rounded with
// round_to_cents_half_even and written in the shortest round-trip form with at least one digit
// after the point (1200.0, 12.5, 12.05), "0.0" when it rounds to zero, exponent form from 1e16.
std::string fingerprint_amount(double value);

// Appends fingerprint_amount(value) to `out`; amounts already in whole cents take a short path.
void append_fingerprint_amount(std::string& out, double value);

}  // namespace quorva::hashing
