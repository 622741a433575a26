#include "services/tax/gst_exports/gst_exports.hpp"

#include "core/csv.hpp"
#include "services/books/exports/exports.hpp"

namespace quorva::gst_exports {

using csv::cell;
using csv::row;
using exports::amount;

std::string return_csv(const gst::GstReturn& figures) {
  struct Box {
    const char* number;
    const char* label;
    const Decimal& value;
  };
  const Box boxes[] = {
      {"5", "Total sales and income for the period (including GST and any zero-rated supplies)", figures.box5},
      {"6", "Zero-rated supplies included in Box 5", figures.box6},
      {"7", "Subtract Box 6 from Box 5", figures.box7},
      {"8", "GST on sales", figures.box8},
      {"9", "Debit adjustments", figures.box9_adjustment},
      {"10", "Total GST collected on sales and income", figures.box10},
      {"11", "Total purchases and expenses (including GST) for which tax invoicing requirements have been met",
       figures.box11},
      {"12", "GST on purchases", figures.box12},
      {"13", "Credit adjustments", figures.box13_adjustment},
      {"14", "Total GST credit for purchases and expenses", figures.box14},
      {"15", "Difference between Box 10 and Box 14", figures.box15},
  };
  std::string out = row({"Box", "Description", "Amount"});
  for (const Box& box : boxes) out += row({box.number, cell(box.label), amount(box.value)});
  return out;
}

std::string lines_csv(const std::vector<gst::GstTransaction>& lines) {
  std::string out = row({"Date", "Entry", "Description", "Account", "GST code", "Net", "GST", "Gross"});
  Decimal net, gst, gross;
  for (const gst::GstTransaction& line : lines) {
    out += row({clock::format_iso(line.date), std::to_string(line.entry_id), cell(line.description), cell(line.account),
                cell(line.tax_code), amount(line.net), amount(line.gst), amount(line.gross)});
    net += line.net;
    gst += line.gst;
    gross += line.gross;
  }
  out += row({"Total", "", "", "", "", amount(net), amount(gst), amount(gross)});
  return out;
}

}  // namespace quorva::gst_exports
