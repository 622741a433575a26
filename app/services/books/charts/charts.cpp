// Server-drawn charts. Coordinates are doubles (they only place pixels); every value shown as
// text goes through the money helpers.

#include "services/books/charts/charts.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "services/books/money/money.hpp"

namespace quorva::charts {

namespace {

// The markup in column_chart repeats these sizes as text: 560 in the viewBox, 48.0 for the left
// edge and 548.0 (560 - 12) for the right. Change them together, or the grid lines and bars no
// longer line up.
constexpr double chart_width = 560;
constexpr double margin_left = 48, margin_right = 12, margin_top = 18, margin_bottom = 30;
// 560 - 48 - 12 leaves 500 units for the columns.
constexpr double plot_width = chart_width - margin_left - margin_right;
constexpr double bar_gap = 3;

// Built on first use and then shared. The std::less<> comparison lets find take a string_view
// without making a string first.
const std::map<std::string, std::string, std::less<>>& palette() {
  static const std::map<std::string, std::string, std::less<>> colours = {
      {"income", "#306D49"}, {"expense", "#C9A227"}, {"primary", "#1A3A2A"}, {"muted", "#8A857A"},
      {"accent", "#2F557A"}, {"paper", "#F7F5EE"},   {"grid", "#E2DDD1"},    {"ink", "#3D3B36"}};
  return colours;
}

// The font name is in single quotes because the list is placed inside a style attribute delimited
// by double quotes.
constexpr const char* font_list = "-apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif";

std::string escape(std::string_view text) { return text::html_escape(text); }

std::string one_decimal(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// A bar item's colour: a palette key, or a literal "#RRGGBB".
std::string item_colour(const std::string& colour) {
  // The cast is needed because isxdigit is undefined for negative char values. Text that is
  // neither this form nor a palette key, "#FFF" included, ends up as the primary colour, so no
  // other text reaches the style attribute.
  const bool literal = colour.size() == 7 && colour[0] == '#' &&
                       std::all_of(colour.begin() + 1, colour.end(),
                                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return literal ? colour : palette_colour(colour);
}

}  // namespace

// The fallback uses at, which throws if the key is absent, so "primary" must stay in the palette.
std::string palette_colour(std::string_view key) {
  auto found = palette().find(key);
  return found == palette().end() ? palette().at("primary") : found->second;
}

std::string value_label(const Decimal& value) { return "$" + money::format_whole(money::money(value).abs()); }

Decimal nice_ceiling(const Decimal& value) {
  // The floor of 1 gives an all-zero chart a top of 1, so column_chart never divides by zero when
  // it scales the bars.
  const Decimal target = std::max(value.abs(), Decimal(1));
  // Digits of the whole part: 1,234 has four, so the step is 1,000.
  Decimal whole = target.round_to(0, Rounding::half_even);
  // Rounding may have gone up: 1,234.6 becomes 1,235 and is taken back to 1,234, the true whole
  // part.
  if (whole > target) whole -= 1;
  Decimal step = 1;
  for (std::size_t digits = whole.to_string().size(); digits > 1; --digits) step = step * 10;
  static const Decimal factors[] = {Decimal(1),
                                    Decimal::scaled(125, -2),
                                    Decimal::scaled(15, -1),
                                    Decimal(2),
                                    Decimal::scaled(25, -1),
                                    Decimal(3),
                                    Decimal(4),
                                    Decimal(5),
                                    Decimal::scaled(75, -1),
                                    Decimal(10)};
  // The factors must stay in ascending order, as the first that reaches the target wins. For 7,600
  // the step is 1,000: 7,500 falls short, so the result is 10,000. Factor 10 is always enough,
  // because the target has no more whole digits than the step was built from.
  for (const Decimal& factor : factors) {
    if (step * factor >= target) return step * factor;
  }
  return step * 10;
}

namespace {

// A "Apr 2026" label as its month and year; nothing for any other label.
std::optional<std::pair<std::string, std::string>> month_and_year(const std::string& label) {
  // Three letters, a space and four digits make eight characters. The length is tested first, so
  // the indexing stays within the label.
  if (label.size() != 8 || label[3] != ' ') return std::nullopt;
  for (std::size_t i = 4; i < 8; ++i) {
    if (label[i] < '0' || label[i] > '9') return std::nullopt;
  }
  return std::pair{label.substr(0, 3), label.substr(4)};
}

// The text under a column. More than six month columns would run their labels together, so each
// shows its month, with the year on a smaller line under the first column and where it changes.
std::string axis_label(const std::vector<std::string>& labels, std::size_t index, double centre, int height,
                       const std::string& colour) {
  const std::string x = one_decimal(centre);
  auto text = [&](double y, int size, const std::string& words) {
    return "<text x=\"" + x + "\" y=\"" + one_decimal(y) + "\" text-anchor=\"middle\" font-size=\"" +
           std::to_string(size) + "\" fill=\"" + colour + "\">" + escape(words) + "</text>";
  };
  const auto parts = month_and_year(labels[index]);
  // With six labels or fewer, or a label that is not a month and year, the whole label goes on one
  // line.
  if (labels.size() <= 6 || !parts) return text(height - 10.0, 11, labels[index]);
  const auto before = index == 0 ? std::nullopt : month_and_year(labels[index - 1]);
  std::string svg = text(height - 15.0, 11, parts->first);
  // For Nov 2025, Dec 2025 and Jan 2026 in a long row, the year appears under Nov and Jan only. A
  // preceding label that is not a month also brings the year back.
  if (!before || before->second != parts->second) svg += text(height - 3.0, 9, parts->second);
  return svg;
}

}  // namespace

// Bars are scaled by absolute value and rise from the same base line, and the value labels drop
// the sign, so a loss and a profit of equal size look the same.
std::string column_chart(const std::vector<std::string>& labels, const std::vector<Series>& series,
                         std::string_view caption, int height) {
  // Both counts are divisors further down, so an empty list has to leave here.
  if (labels.empty() || series.empty()) return "";
  const double plot_height = height - margin_top - margin_bottom;

  Decimal largest = 0;
  for (const Series& one : series) {
    for (const Decimal& value : one.values) largest = std::max(largest, value.abs());
  }
  const Decimal top = nice_ceiling(largest);
  const double top_value = top.to_double();

  const std::string label = caption.empty() ? "chart" : escape(caption);
  std::string svg = "<svg class=\"chart-svg\" viewBox=\"0 0 560 " + std::to_string(height) +
                    "\" role=\"img\" preserveAspectRatio=\"xMidYMid meet\" aria-label=\"" + label +
                    "\" style=\"font-family: " + font_list + "\">";
  if (!caption.empty()) svg += "<title>" + escape(caption) + "</title>";

  // Grid lines at 0, 1/4, 1/2, 3/4 and the top, each with its value.
  const std::string grid = palette_colour("grid"), muted = palette_colour("muted");
  for (int step = 0; step <= 4; ++step) {
    const Decimal grid_value = top * step / 4;
    // SVG y grows downwards, so step 0 is the lowest line. At height 190 the plot is 142 high and
    // the lines run from y 160 up to y 18.
    const double y = margin_top + plot_height - plot_height * step / 4.0;
    svg += "<line x1=\"48.0\" y1=\"" + one_decimal(y) + "\" x2=\"548.0\" y2=\"" + one_decimal(y) + "\" stroke=\"" +
           grid + "\" stroke-width=\"1\"/>";
    // Text is placed by its baseline, so the extra 4 lowers the figure to sit level with its grid
    // line.
    svg += "<text x=\"40.0\" y=\"" + one_decimal(y + 4) + "\" text-anchor=\"end\" font-size=\"10\" fill=\"" + muted +
           "\">" + value_label(grid_value) + "</text>";
  }

  const double group_width = plot_width / static_cast<double>(labels.size());
  const double count = static_cast<double>(series.size());
  // The bars of one label share 62% of its width and the rest is space between groups. Twelve
  // labels give groups of 41.7; two series then get (25.8 - 3) / 2, about 11.4 each. The minimum
  // of 4 keeps bars visible when there are many, even if they then take more than that share.
  const double bar_width = std::max(4.0, (group_width * 0.62 - bar_gap * (count - 1)) / count);
  const double bars_width = bar_width * count + bar_gap * (count - 1);
  for (std::size_t index = 0; index < labels.size(); ++index) {
    const double centre = margin_left + group_width * (static_cast<double>(index) + 0.5);
    double x = centre - bars_width / 2;
    for (const Series& one : series) {
      const Decimal value = index < one.values.size() ? one.values[index] : Decimal(0);
      // At height 190 with a top of 1,250, a value of 625 is 71 high and starts at y 89. The
      // minimum of 1 leaves a thin line for a zero value, so its tooltip can still be reached.
      const double bar_height = std::max(1.0, plot_height * value.abs().to_double() / top_value);
      const double y = margin_top + plot_height - bar_height;
      svg += "<rect x=\"" + one_decimal(x) + "\" y=\"" + one_decimal(y) + "\" width=\"" + one_decimal(bar_width) +
             "\" height=\"" + one_decimal(bar_height) + "\" rx=\"3\" fill=\"" + palette_colour(one.colour) +
             "\"><title>" + escape(one.name) + " " + escape(labels[index]) + ": " + value_label(value) +
             "</title></rect>";
      x += bar_width + bar_gap;
    }
    svg += axis_label(labels, index, centre, height, muted);
  }
  svg += "</svg>";

  // The legend is HTML placed after the closed SVG, so it takes no part in the chart's height.
  std::string legend = "<div class=\"chart-legend\">";
  for (const Series& one : series) {
    legend += "<span><i style=\"background:" + palette_colour(one.colour) + "\"></i>" + escape(one.name) + "</span>";
  }
  legend += "</div>";
  return svg + legend;
}

// Nothing is sorted here: the bars keep the caller's order, so the caller must pass the largest
// first for the limit to keep the right ones.
std::string ranked_bars(const std::vector<BarItem>& items, std::string_view caption, std::size_t limit) {
  const Decimal threshold = Decimal::scaled(4, -3);
  std::vector<const BarItem*> kept;
  for (const BarItem& item : items) {
    // Only kept items count towards the limit, so near-zero ones do not use up places. Testing
    // before adding makes a limit of 0 give an empty result.
    if (kept.size() >= limit) break;
    if (item.value.abs() > threshold) kept.push_back(&item);
  }
  // Past this point each kept value is above the threshold, so the peak is above zero and can be
  // divided by.
  if (kept.empty()) return "";
  Decimal peak = 0;
  for (const BarItem* item : kept) peak = std::max(peak, item->value.abs());

  std::string html = "<div class=\"bar-list\" role=\"list\" aria-label=\"" +
                     (caption.empty() ? std::string("breakdown") : escape(caption)) + "\">";
  for (const BarItem* item : kept) {
    // With a peak of 400, a value of 100 or -100 gives a bar 25.0% wide, and the peak itself fills
    // the track.
    const double width = item->value.abs().to_double() / peak.to_double() * 100;
    html += "<div class=\"bar-row\" role=\"listitem\"><span class=\"bar-name\">" + escape(item->label) +
            "</span><span class=\"bar-track\"><span class=\"bar-fill\" style=\"width:" + one_decimal(width) +
            "%;background:" + item_colour(item->colour) + "\"></span></span><span class=\"bar-value\">" +
            value_label(item->value) + "</span></div>";
  }
  html += "</div>";
  return html;
}

}  // namespace quorva::charts
