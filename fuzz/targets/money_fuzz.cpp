// Money text as forms, statements and stored settings give it: money::to_decimal and
// Decimal::from_string, then the rounding, arithmetic and display every amount goes through.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "services/books/money/money.hpp"

using namespace quorva;

namespace {

// The documented failures of arithmetic on extreme values; anything else escapes and is a find.
template <class Work>
void allowing_range_errors(Work work) {
  try {
    work();
  } catch (const DecimalOverflow&) {
  } catch (const std::domain_error&) {}
}

void exercise(const Decimal& value) {
  // Text reads back as the same number. Exponents read from text are capped at 10^9, so a
  // value up against that cap may print one the reading caps again; no amount comes near it.
  if (value.exponent() > -100'000'000 && value.exponent() < 100'000'000) {
    const std::optional<Decimal> again = Decimal::from_string(value.to_string());
    if (!again || *again != value) __builtin_trap();
  }

  allowing_range_errors([&] {
    const Decimal cents = money::money(value);
    if (!cents.exact_cents() && cents.abs() < Decimal(1'000'000'000'000LL)) __builtin_trap();
    money::format_money(value);
    money::format_whole(value);
    money::format_percent(value);
    money::split_gst(value, true);
    money::split_gst(value, false);
  });
  allowing_range_errors([&] { value.round_to(2, Rounding::half_even); });
  allowing_range_errors([&] { (void)(value * value + value - money::CENT); });
  allowing_range_errors([&] { (void)(money::CENT / value); });
  value.to_double();
  (void)(value <=> money::ZERO);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const std::optional<Decimal> exact = Decimal::from_string(text)) exercise(*exact);
  exercise(money::to_decimal(text));

  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_discarded()) exercise(money::to_decimal(json));
  return 0;
}
