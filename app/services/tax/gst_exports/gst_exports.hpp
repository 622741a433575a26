#pragma once
// The GST screen's figures as CSV files, written like the report files (exports::amount for
// amounts, csv::cell for every text): the return box by box, and the lines behind it.

#include <string>
#include <vector>

#include "services/tax/gst/gst.hpp"

namespace quorva::gst_exports {

// Box, Description, Amount: Boxes 5 to 15 of the return as the GST screen shows them.
std::string return_csv(const gst::GstReturn& figures);

// Date, Entry, Description, Account, GST code, Net, GST, Gross: one row per line, then "Total"
// with the sums of the three amount columns.
std::string lines_csv(const std::vector<gst::GstTransaction>& lines);

}  // namespace quorva::gst_exports
