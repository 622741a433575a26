// The filters every page uses, through the template engine as a page calls them.

#include <gtest/gtest.h>

#include "web/renderer.hpp"
#include "web/template/environment.hpp"

namespace quorva::web {
namespace {

std::string render(const std::string& source, const nlohmann::json& context = nlohmann::json::object()) {
  // Built on the first call and shared by the later ones, so the filters are installed once for
  // the whole test program.
  static tmpl::Environment environment = [] {
    tmpl::Environment made;
    install_filters_and_globals(made);
    return made;
  }();
  return environment.render_string(source, context);
}

TEST(PageFilters, PercentRoundsToTheCentThenToEven) {
  struct Case {
    nlohmann::json value;
    const char* expected;
  };
  // Exact halves go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Text that isn't a
  // number and null both show as 0%.
  for (const auto& [value, expected] : std::vector<Case>{{2.5, "2%"},
                                                         {3.5, "4%"},
                                                         {-7.25, "-7%"},
                                                         {12.5, "12%"},
                                                         {13.5, "14%"},
                                                         {2.495, "2%"} /* 2.50 first, then even */,
                                                         {12345.6, "12,346%"},
                                                         {"abc", "0%"},
                                                         {nullptr, "0%"}}) {
    EXPECT_EQ(expected, render("{{ v|percent }}", {{"v", value}})) << value.dump();
  }
}

TEST(PageFilters, NzdateAndNzdatetime) {
  struct Case {
    const char* source;
    nlohmann::json value;
    const char* expected;
  };
  // Empty and null values show a dash, but text that is no real date, such as 30 February, comes
  // back unchanged. Times use the 12-hour clock, so 00:30 reads 12:30 AM, and seconds and
  // fractions are dropped.
  for (const auto& [source, value, expected] : std::vector<Case>{
           {"{{ v|nzdate }}", "2026-03-05", "05 Mar 2026"},
           {"{{ v|nzdate }}", "", "—"},
           {"{{ v|nzdate }}", nullptr, "—"},
           {"{{ v|nzdate }}", "not a date", "not a date"},
           {"{{ v|nzdate }}", "2026-02-30", "2026-02-30"},
           {"{{ v|nzdate('%d/%m/%Y') }}", "2026-03-05", "05/03/2026"},
           {"{{ v|nzdatetime }}", "2026-03-05 14:07:09.000000", "05 Mar 2026, 02:07 PM"},
           {"{{ v|nzdatetime }}", "2026-03-05 00:30:00", "05 Mar 2026, 12:30 AM"},
           {"{{ v|nzdatetime }}", "", "—"},
       }) {
    EXPECT_EQ(expected, render(source, {{"v", value}})) << source << " " << value.dump();
  }
}

TEST(PageFilters, MoneyAndWording) {
  // The minus sign goes before the dollar sign, and 1234567.885 comes out with its half cent
  // rounded up to .89.
  EXPECT_EQ("$12.50 -$8.00 $0.00 $1,234,567.89",
            render("{{ 12.5|money }} {{ -8|money }} {{ 0|money }} {{ 1234567.885|money }}"));
  EXPECT_EQ("12.50 -8.00 8.00", render("{{ 12.5|plain_money }} {{ -8|plain_money }} {{ -8|money_abs }}"));
  // Only the count picks the form: 1 takes the singular, while 2 and 0 take the plural, which is
  // the word plus "s" unless a second argument gives it.
  EXPECT_EQ("invoice invoices entries", render("{{ 1|pluralise('invoice') }} {{ 2|pluralise('invoice') }} "
                                               "{{ 0|pluralise('entry', 'entries') }}"));
  // A fractional count gives 0, not its whole part: 1.5 does not become 1.
  EXPECT_EQ("14 0", render("{{ 14|days }} {{ 1.5|days }}"));
}

}  // namespace
}  // namespace quorva::web
