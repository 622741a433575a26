// The pack's figure texts and fingerprint: exact cents text whatever the sign of a zero, and the
// canonical order of the five members, which an outside verifier repeats.

#include <gtest/gtest.h>

#include "services/audit/canonical/canonical.hpp"
#include "services/audit/packs/packs.hpp"

namespace quorva {
namespace {

using nlohmann::json;

TEST(PackFigures, AmountsAreCentsTextAndZeroHasNoSign) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1500", "1500.00"}, {"-12.3", "-12.30"}, {"0", "0.00"},
      {"-0", "0.00"},      {"-0.004", "0.00"},  {"-0.00", "0.00"},
      {"0.005", "0.01"},   {"-0.005", "-0.01"}, {"1234567.891", "1234567.89"},
  };
  for (const auto& [given, written] : cases) {
    EXPECT_EQ(written, packs::figure_text(Decimal::from_string(given).value())) << given;
  }
}

TEST(PackFigures, TheFingerprintCoversFiveMembersInCanonicalOrder) {
  const json figures = {{"income", "1.00"}, {"period", {{"start", "2026-04-01"}, {"end", "2026-04-30"}}}};
  const json entries = json::array({{{"id", 7}, {"date", "2026-04-02"}, {"hash", "ab"}}});
  const std::string text =
      R"({"entries":[{"date":"2026-04-02","hash":"ab","id":7}],"figures":{"income":"1.00","period":)"
      R"({"end":"2026-04-30","start":"2026-04-01"}},"label":"Période","merkle":"m","previous":""})";
  const json parsed = json::parse(text);
  EXPECT_EQ(canonical::sha256(parsed), packs::pack_fingerprint("Période", figures, entries, "m", ""));
  EXPECT_NE(packs::pack_fingerprint("Période", figures, entries, "m", ""),
            packs::pack_fingerprint("Période", figures, entries, "m", "x"));
}

}  // namespace
}  // namespace quorva
