#include "services/tax/working_papers/working_papers.hpp"

#include "services/books/money/money.hpp"
#include "services/pdf/pdf.hpp"
#include "services/tax/fbt/fbt.hpp"

namespace quorva::working_papers {

namespace {

using pdf::RowStyle;

std::string section(std::string_view heading, const std::string& rows) {
  return "<h2>" + pdf::escape(heading) + "</h2>\n<table>\n" + rows + "</table>\n";
}

std::string notice(std::string_view text) { return "<div class=\"notice\">" + pdf::escape(text) + "</div>\n"; }

}  // namespace

std::string range_subtitle(clock::Date start, clock::Date end) { return gst::summary_subtitle(start, end); }

Paper gst_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  return {std::string(gst::summary_title), range_subtitle(start, end),
          gst::gst101_body(gst::calculate_gst_return(unit, start, end)),
          "Working paper - the return itself must be filed on myIR.", "GST101A-working-paper.pdf"};
}

std::string ir3_body(const reports::ProfitAndLoss& report) {
  std::string body =
      section("Business income", pdf::amount_row("Total income", report.income) +
                                     pdf::amount_row("Total expenses", report.expenses) +
                                     pdf::amount_row("Net profit before tax", report.net_profit, RowStyle::total));
  body += reports::profit_loss_body(report);
  body += notice(
      "This is a working paper only. IR3 also needs any other income, shareholder salaries, and adjustments that "
      "Quorva does not know about.");
  return body;
}

std::string ir10_body(const reports::BalanceSheet& balance_sheet, const reports::ProfitAndLoss& profit_and_loss) {
  const Decimal net_assets = money::money(balance_sheet.assets) - money::money(balance_sheet.liabilities);
  std::string body =
      section("Statement of financial position", pdf::amount_row("Total assets", balance_sheet.assets) +
                                                     pdf::amount_row("Total liabilities", balance_sheet.liabilities) +
                                                     pdf::amount_row("Net assets", net_assets, RowStyle::total));
  body += section("Statement of financial performance",
                  pdf::amount_row("Total income", profit_and_loss.income) +
                      pdf::amount_row("Total expenses", profit_and_loss.expenses) +
                      pdf::amount_row("Net profit", profit_and_loss.net_profit, RowStyle::total));
  body += notice("Working paper for the IR10. Confirm the IRD numbers and balance date before filing.");
  return body;
}

Paper income_tax_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  return {"Income tax working paper (IR3)", range_subtitle(start, end),
          ir3_body(reports::profit_and_loss(unit, start, end)), "Working paper only - complete the IR3 itself on myIR.",
          "IR3-working-paper.pdf"};
}

Paper financial_statements_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end, clock::Date balance_date) {
  return {"Financial statements (IR10)", range_subtitle(start, end),
          ir10_body(reports::balance_sheet(unit, balance_date), reports::profit_and_loss(unit, start, end)),
          "Working paper only - complete the IR10 itself on myIR.", "IR10-working-paper.pdf"};
}

Paper fbt_paper(db::UnitOfWork& unit, int quarter, int tax_year) {
  const std::string q = std::to_string(quarter);
  const std::string year = std::to_string(tax_year);
  return {"Fringe benefit tax working paper (IR4)", "Quarter " + q + ", year ending 31 March " + year,
          fbt::ir4_body(fbt::quarter_figures(unit, quarter, tax_year)),
          "Working paper only - complete the IR4 itself on myIR.", "IR4-Q" + q + "-" + year + ".pdf"};
}

Offer offer(db::UnitOfWork& unit, clock::Date today) {
  return {gst::suggested_periods(unit, 4, today), reports::tax_year_period(today)};
}

}  // namespace quorva::working_papers
