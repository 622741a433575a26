#include "services/tax/gst/summary.hpp"

#include "services/books/money/money.hpp"
#include "services/pdf/pdf.hpp"

namespace quorva::gst {

using nlohmann::json;

namespace {

constexpr std::string_view nbsp = "\u00A0";

std::string long_date(clock::Date date) { return clock::format_pattern(clock::DateTime{date}, "%d %B %Y"); }

// A figure by its key, else by its older key, else zero.
Decimal figure(const json& figures, const char* key, const char* older_key = nullptr) {
  if (figures.contains(key)) return money::to_decimal(figures.at(key));
  if (older_key && figures.contains(older_key)) return money::to_decimal(figures.at(older_key));
  return money::ZERO;
}

std::string text_of(const json& figures, const char* key) {
  return figures.contains(key) && figures.at(key).is_string() ? figures.at(key).get<std::string>() : "";
}

std::string box_label(int box, std::string_view text) {
  return "Box " + std::to_string(box) + std::string(nbsp) + std::string(text);
}

std::string box_row(int box, std::string_view text, const Decimal& amount, bool bold = false) {
  return pdf::amount_row(box_label(box, text), amount, bold ? pdf::RowStyle::total : pdf::RowStyle::plain);
}

}  // namespace

std::string summary_subtitle(clock::Date start, clock::Date end) { return long_date(start) + " to " + long_date(end); }

std::string gst101_body(const json& figures) {
  const std::string separator = std::string(nbsp) + "\u00B7" + std::string(nbsp);
  std::string html = "<div class=\"card\"><strong>Period</strong> " + pdf::escape(text_of(figures, "period_start")) +
                     " to " + pdf::escape(text_of(figures, "period_end")) + separator + "<strong>Frequency</strong> " +
                     pdf::escape(text_of(figures, "frequency")) + separator + "<strong>Basis</strong> " +
                     pdf::escape(text_of(figures, "basis")) + "</div>\n";

  const Decimal box10 = figure(figures, "box10", "box9");
  const Decimal box14 = figure(figures, "box14", "box13");
  html += "<h2>Sales and income</h2>\n<table>\n";
  html += box_row(5, "Total sales and income (including GST)", figure(figures, "box5"));
  html += box_row(6, "Zero-rated supplies included in Box 5", figure(figures, "box6"));
  html += box_row(7, "Sales subject to GST", figure(figures, "box7"));
  html += box_row(8, "GST on sales", figure(figures, "box9"), true);  // the older key holds Box 8
  html += box_row(9, "Debit adjustments", figure(figures, "box9_adjustment"));
  html += box_row(10, "Total GST collected", box10, true);
  html += "</table>\n";

  html += "<h2>Purchases and expenses</h2>\n<table>\n";
  html += box_row(11, "Total purchases and expenses (including GST)", figure(figures, "box11"));
  html += box_row(12, "GST on purchases", figure(figures, "box13"), true);  // the older key holds Box 12
  html += box_row(13, "Credit adjustments", figure(figures, "box13_adjustment"));
  html += box_row(14, "Total GST credit", box14, true);
  html += "</table>\n";

  const Decimal box15 = figure(figures, "box20");
  html += "<h2>Result</h2>\n<table>\n";
  html += pdf::amount_row("Total GST collected", box10);
  html += "<tr><td>Less total GST credit</td><td class=\"num\">(" + pdf::document_money(box14, true) + ")</td></tr>\n";
  html += pdf::amount_row(std::string(box15.sign() < 0 ? "GST refund due" : "GST to pay") + " (Box 15)", box15.abs(),
                          pdf::RowStyle::total);
  html += "</table>\n";
  html +=
      "<div class=\"notice\">Exempt supplies are outside the GST return, so they are not in Box 5.<br>"
      "Zero-rated supplies are included in Box 5 and shown in Box 6.<br>"
      "Check these figures against your records before filing on myIR.</div>\n";
  return html;
}

std::string gst101_body(const GstReturn& figures) { return gst101_body(gst_return_record(figures)); }

}  // namespace quorva::gst
