#pragma once
// Doubles written the way the fingerprint texts and canonical JSON expect.

#include <string>

namespace quorva {

// The shortest text that reads back as the same double, laid out like
// Python's repr of a float:
// - 1e-4 <= |x| < 1e16: plain decimal, always with a point ("1200.0",
//   "12.5", "100000.0", "0.0001");
// - otherwise one digit, an optional fraction and a signed exponent of at
//   least two digits ("1e+16", "1.5e+17", "1e-05", "5e-324");
// - "0.0", "-0.0", "inf", "-inf", "nan".
std::string python_float_repr(double value);

}  // namespace quorva
