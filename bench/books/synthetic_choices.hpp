#pragma once
// The random choices behind the synthetic books: a seeded die, and the accounts, words and
// names a small New Zealand services business would use. Only libstdc++'s mt19937_64 and plain
// modulo are used, so a seed gives the same books on every machine.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"

namespace quorva::bench {

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : random_(seed) {}
  // A whole number in [0, n).
  long long below(long long n) { return static_cast<long long>(random_() % static_cast<std::uint64_t>(n)); }
  // A whole number in [low, high].
  long long between(long long low, long long high) { return low + below(high - low + 1); }
  // True `percent` times in a hundred.
  bool chance(int percent) { return below(100) < percent; }
  // Whole cents between the two dollar amounts, leaning to the low end (most purchases are small).
  Decimal dollars(long long low, long long high) {
    const long long span = (high - low) * 100;
    const long long a = below(span + 1), b = below(span + 1);
    return Decimal::scaled(low * 100 + std::min(a, b), -2);
  }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(static_cast<long long>(items.size())))];
  }

 private:
  std::mt19937_64 random_;
};

// An account a line may go to, what the line says, and the tax code typed with it.
struct AccountChoice {
  std::string_view code;
  std::string_view words;
  std::string_view tax_code = "GST";
};

inline const std::vector<AccountChoice> sale_lines = {
    {"4-1000", "Consulting hours"},
    {"4-1000", "Website design"},
    {"4-1000", "Monthly support plan"},
    {"4-1000", "Project management"},
    {"4-1000", "Training workshop"},
    {"4-2000", "Equipment hire"},
    {"4-4000", "Travel recharged"},
    {"4-1000", "Services to overseas client", "ZERO"},
    {"4-3000", "Late payment interest", "EXEMPT"},
};

inline const std::vector<AccountChoice> purchase_lines = {
    {"5-1000", "Stock for resale"},
    {"5-2000", "Subcontracted design"},
    {"6-1000", "Accounting fees"},
    {"6-2100", "Power"},
    {"6-3000", "Stationery"},
    {"6-3100", "Software subscription"},
    {"6-4000", "Business insurance"},
    {"6-5000", "Advertising"},
    {"6-6000", "Vehicle servicing"},
    {"6-7000", "Mobile and broadband"},
    {"6-9000", "Sundry supplies"},
    {"1-2000", "Laptop"},
    {"6-2000", "Office rent", "EXEMPT"},
    {"5-1000", "Imported parts", "ZERO"},
};

// Bank lines coded straight to an account, money out.
inline const std::vector<AccountChoice> bank_spending = {
    {"6-6000", "Z ENERGY FUEL"},
    {"6-6000", "PARKING"},
    {"6-7000", "SPARK MOBILE"},
    {"6-3100", "CLOUD SOFTWARE"},
    {"6-9000", "WAREHOUSE STATIONERY"},
    {"6-5000", "ONLINE ADS"},
    {"6-9000", "CAFE MEETING"},
    {"6-8000", "MONTHLY ACCOUNT FEE", "EXEMPT"},
    {"3-3000", "TRANSFER TO PERSONAL", "EXEMPT"},
    {"6-3000", "COURIER", "GST"},
    {"5-1000", "OVERSEAS SUPPLIER", "ZERO"},
};

// Bank lines coded straight to an account, money in.
inline const std::vector<AccountChoice> bank_takings = {
    {"4-1000", "CASH SALE DEPOSIT"},
    {"4-1000", "EFTPOS SETTLEMENT"},
    {"4-3000", "CREDIT INTEREST", "EXEMPT"},
    {"4-1000", "EXPORT RECEIPT", "ZERO"},
    {"3-1000", "CAPITAL INTRODUCED", "EXEMPT"},
};

inline const std::vector<std::string_view> given_names = {
    "Aroha", "Ben",  "Chloe", "Daniel", "Emma",   "Finn",  "Grace", "Hemi",  "Isla",   "Jack",
    "Kiri",  "Liam", "Mia",   "Noah",   "Olivia", "Priya", "Quinn", "Rangi", "Sophie", "Tama"};
inline const std::vector<std::string_view> family_names = {
    "Ngata",  "Smith",  "Wilson", "Patel", "Chen",  "Brown", "Walker", "Tane",  "Kumar", "Taylor",
    "Harris", "Martin", "Parata", "Lee",   "Young", "King",  "Scott",  "Green", "Baker", "Hill"};
inline const std::vector<std::string_view> company_words = {"Harbour", "Kauri",      "Summit", "Tui",       "Southern",
                                                            "Coastal", "Pohutukawa", "Alpine", "Riverside", "Kea"};
inline const std::vector<std::string_view> company_trades = {
    "Builders", "Design", "Plumbing", "Electrical", "Cafe", "Consulting", "Supplies", "Logistics", "Print", "Motors"};
inline const std::vector<std::string_view> cities = {"Auckland", "Wellington", "Christchurch", "Hamilton",
                                                     "Tauranga", "Dunedin",    "Napier",       "Nelson"};

}  // namespace quorva::bench
