// The server-drawn charts: scale, labels, thresholds and escaping.

#include <gtest/gtest.h>

#include "services/books/charts/charts.hpp"
#include "services/books/money/money.hpp"

namespace quorva {
namespace {

Decimal d(std::string_view text) { return money::to_decimal(text); }

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(Charts, NiceCeilingPicksTheFirstStepNotBelowTheValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"1234", "1250"}, {"0.4", "1"},   {"0", "1"},        {"1", "1"},      {"1.01", "1.25"},    {"9.99", "10"},
      {"10", "10"},     {"101", "125"}, {"7600", "10000"}, {"-260", "300"}, {"99999", "100000"}, {"5000.01", "7500"},
  };
  for (const auto& [value, top] : cases) EXPECT_EQ(charts::nice_ceiling(d(value)), d(top)) << value;
}

TEST(Charts, ValueLabelsAreWholeDollarsOfTheAbsoluteValue) {
  EXPECT_EQ(charts::value_label(d("1234.5")), "$1,234");  // ties to even
  EXPECT_EQ(charts::value_label(d("1235.5")), "$1,236");
  EXPECT_EQ(charts::value_label(d("-1999.995")), "$2,000");  // half up to the cent first
  EXPECT_EQ(charts::value_label(d("0")), "$0");
}

TEST(Charts, ColumnChartDrawsBarsGridAndLegend) {
  EXPECT_EQ(charts::column_chart({}, {{"In", {d("1")}, "income"}}), "");
  EXPECT_EQ(charts::column_chart({"Apr"}, {}), "");

  const std::string chart = charts::column_chart(
      {"Apr 2026", "May 2026"}, {{"Money in", {d("1234"), d("-500")}, "income"}, {"Out", {d("10")}, "nope"}},
      "In & out <monthly>");
  EXPECT_NE(chart.find("<svg class=\"chart-svg\" viewBox=\"0 0 560 190\" role=\"img\""), std::string::npos);
  EXPECT_NE(chart.find("aria-label=\"In &amp; out &lt;monthly&gt;\""), std::string::npos);
  EXPECT_NE(chart.find("<title>In &amp; out &lt;monthly&gt;</title>"), std::string::npos);
  EXPECT_EQ(count_of(chart, "<line "), 5u);
  EXPECT_EQ(count_of(chart, "<rect "), 4u);                    // a bar per label and series, the missing value included
  EXPECT_NE(chart.find(">$1,250</text>"), std::string::npos);  // scale top
  EXPECT_NE(chart.find("<title>Money in May 2026: $500</title>"), std::string::npos);  // negative drawn by size
  EXPECT_NE(chart.find("fill=\"#306D49\""), std::string::npos);
  EXPECT_NE(chart.find("fill=\"#1A3A2A\""), std::string::npos);  // unknown palette key
  EXPECT_NE(chart.find("<div class=\"chart-legend\">"), std::string::npos);
  // The tallest bar fills the plot height times 1234/1250 = 140.2 units of 142.
  EXPECT_NE(chart.find("height=\"140.2\""), std::string::npos);

  const std::string plain = charts::column_chart({"A"}, {{"S", {d("0.4")}}}, "", 240);
  EXPECT_NE(plain.find("aria-label=\"chart\""), std::string::npos);
  EXPECT_EQ(plain.find("<title>"), plain.find("<title>S A"));  // only the bar's title
  EXPECT_NE(plain.find("viewBox=\"0 0 560 240\""), std::string::npos);

  // Series names and labels are text: escaped in the bar's title, under the column and in the legend.
  const std::string named = charts::column_chart({"<Q1>"}, {{"Tom & Jo", {d("1")}}});
  EXPECT_NE(named.find("<title>Tom &amp; Jo &lt;Q1&gt;: $1</title>"), std::string::npos);
  EXPECT_NE(named.find(">&lt;Q1&gt;</text>"), std::string::npos);
  EXPECT_NE(named.find("</i>Tom &amp; Jo</span>"), std::string::npos);
}

TEST(Charts, ManyMonthColumnsShowTheMonthAndTheYearWhereItStarts) {
  std::vector<std::string> labels;
  for (const char* label : {"Nov 2025", "Dec 2025", "Jan 2026", "Feb 2026", "Mar 2026", "Apr 2026", "May 2026"}) {
    labels.push_back(label);
  }
  const std::string chart = charts::column_chart(labels, {{"In", std::vector<Decimal>(labels.size(), d("1"))}});
  auto count = [&](const std::string& needle) {
    std::size_t found = 0;
    for (std::size_t at = chart.find(needle); at != std::string::npos; at = chart.find(needle, at + 1)) ++found;
    return found;
  };
  EXPECT_EQ(count(">Nov 2025</text>"), 0u) << "long labels would run together";
  EXPECT_EQ(count(">Nov</text>"), 1u);
  EXPECT_EQ(count(">2025</text>"), 1u);  // under the first column only
  EXPECT_EQ(count(">2026</text>"), 1u);  // where the year changes
  EXPECT_EQ(count("<title>In Jan 2026: $1</title>"), 1u) << "each bar still names its whole month";

  // Six columns or fewer, and labels of another shape, stay as they are.
  const std::string short_chart = charts::column_chart({"Nov 2025", "Dec 2025"}, {{"In", {d("1"), d("2")}}});
  EXPECT_NE(short_chart.find(">Nov 2025</text>"), std::string::npos);
  const std::vector<std::string> weeks = {"W1", "W2", "W3", "W4", "W5", "W6", "W7"};
  EXPECT_NE(charts::column_chart(weeks, {{"In", {d("1")}}}).find(">W7</text>"), std::string::npos);
}

TEST(Charts, RankedBarsDropNearZeroAndScaleToThePeak) {
  EXPECT_EQ(charts::ranked_bars({{"tiny", d("0.004")}}), "");
  const std::string bars = charts::ranked_bars(
      {{"Rent \"main\"", d("200")}, {"tiny", d("0.004")}, {"cents", d("0.005")}, {"Refund", d("-50")}},
      "Largest expenses");
  EXPECT_NE(bars.find("role=\"list\" aria-label=\"Largest expenses\""), std::string::npos);
  EXPECT_EQ(count_of(bars, "role=\"listitem\""), 3u);
  EXPECT_EQ(bars.find(">tiny<"), std::string::npos);
  EXPECT_NE(bars.find("Rent &#34;main&#34;"), std::string::npos);
  EXPECT_NE(bars.find("width:100.0%"), std::string::npos);
  EXPECT_NE(bars.find("width:25.0%"), std::string::npos);
  EXPECT_NE(bars.find(">$50</span>"), std::string::npos);

  std::vector<charts::BarItem> many;
  for (int i = 1; i <= 12; ++i) many.push_back({"Item " + std::to_string(i), Decimal(i)});
  EXPECT_EQ(count_of(charts::ranked_bars(many), "bar-row"), 8u);
  EXPECT_EQ(count_of(charts::ranked_bars(many, "", 3), "bar-row"), 3u);
  EXPECT_NE(charts::ranked_bars(many).find("aria-label=\"breakdown\""), std::string::npos);
}

}  // namespace
}  // namespace quorva
