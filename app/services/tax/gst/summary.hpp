#pragma once
// The GST return summary working paper: the body of the report document that lays the figures
// out box by box as the GST101A form does. pdf::report_html / report_pdf wrap it in the page.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::gst {

inline constexpr std::string_view summary_title = "GST return summary";
inline constexpr std::string_view summary_footer = "Working paper only - file the return itself on myIR.";

// The two dates as "01 June 2026 to 31 July 2026".
std::string summary_subtitle(clock::Date start, clock::Date end);

// The body HTML, from the figures as gst_return_record gives them: a card with the period,
// frequency and basis, then "Sales and income" (Boxes 5 to 10), "Purchases and expenses"
// (Boxes 11 to 14) and "Result" (Box 15 as GST to pay or a refund due), then a notice. Figures
// absent outside the registration read as their older keys or zero. Every text is escaped.
std::string gst101_body(const nlohmann::json& figures);
std::string gst101_body(const GstReturn& figures);

}  // namespace quorva::gst
