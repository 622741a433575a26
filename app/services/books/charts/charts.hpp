#pragma once
// Charts drawn by the server as ready-made markup: a column chart (series over time) and ranked
// bars (a breakdown, largest first). Both are accessible: the SVG carries role "img", an
// aria-label and a <title>; the bars are a labelled list. Every text placed in the markup is
// HTML-escaped. Values are exact decimals; only drawing coordinates are floating point.

#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"

namespace quorva::charts {

// One series of a column chart: a value per label.
struct Series {
  std::string name;
  std::vector<Decimal> values;     // missing values count as zero
  std::string colour = "primary";  // a palette key; unknown keys draw as primary
};

// One bar of a ranked breakdown.
struct BarItem {
  std::string label;
  Decimal value;
  std::string colour = "primary";  // a palette key, or a colour as "#RRGGBB"
};

// The colour of a palette key (income, expense, primary, muted, accent, paper, grid, ink);
// primary for anything else.
std::string palette_colour(std::string_view key);

// "$1,235": the absolute value rounded half up to the cent, then to whole dollars ties to even.
std::string value_label(const Decimal& value);

// The first of m×(1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 7.5, 10) not below |value| (at least 1), m being
// 10^(digits of the whole part − 1). 1,234 → 1,250; 0.4 → 1.
Decimal nice_ceiling(const Decimal& value);

// An SVG column chart 560 wide and `height` high with grid lines, value labels, one bar per label
// and series, and a legend after it. Empty when there are no labels or no series.
std::string column_chart(const std::vector<std::string>& labels, const std::vector<Series>& series,
                         std::string_view caption = "", int height = 190);

// A list of horizontal bars, at most `limit`, dropping items within 0.004 of zero; bar widths are
// relative to the largest. Empty when nothing is left.
std::string ranked_bars(const std::vector<BarItem>& items, std::string_view caption = "", std::size_t limit = 8);

}  // namespace quorva::charts
