#pragma once
// The IRD working papers: the GST return (GST101A), the income tax profit and loss (IR3), the
// financial statements (IR10) and fringe benefit tax for a quarter (IR4), each laid out like the
// form it supports. Their figures are the ones the other screens show: the GST return of
// gst::calculate_gst_return, the profit and loss and balance sheet of the reports, and the
// quarter of the FBT register. Each paper comes as the pieces pdf::report_html takes, so a route
// answers it as HTML or a PDF; nothing here writes or renders.
//
//     working_papers::Paper paper = working_papers::income_tax_paper(unit, start, end);
//     pdf::report_pdf(company, paper.title, paper.subtitle, paper.body, paper.footer);

#include <string>
#include <vector>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"
#include "services/books/reports/reports.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::working_papers {

// One working paper, ready for pdf::report_html: plain title, subtitle and footer, the body as
// escaped markup, and the file name of its download.
struct Paper {
  std::string title;
  std::string subtitle;
  std::string body;
  std::string footer;
  std::string file_name;
};

// "GST return summary" for [start, end], the GST return body; "GST101A-working-paper.pdf".
Paper gst_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// "Income tax working paper (IR3)": the business income, then the profit and loss for [start, end];
// "IR3-working-paper.pdf".
Paper income_tax_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end);

// "Financial statements (IR10)": the balance sheet at `balance_date` and the profit and loss for
// [start, end]; "IR10-working-paper.pdf".
Paper financial_statements_paper(db::UnitOfWork& unit, clock::Date start, clock::Date end, clock::Date balance_date);

// "Fringe benefit tax working paper (IR4)" for a quarter of the tax year ending 31 March
// `tax_year`, any numbers (a quarter without benefits gives zeros); "IR4-Q{q}-{year}.pdf".
Paper fbt_paper(db::UnitOfWork& unit, int quarter, int tax_year);

// "01 April 2026 to 31 March 2027".
std::string range_subtitle(clock::Date start, clock::Date end);

// The IR3 body: "Business income" (total income, total expenses, net profit before tax), the
// whole profit and loss body, and a notice of what the IR3 needs besides.
std::string ir3_body(const reports::ProfitAndLoss& profit_and_loss);

// The IR10 body: "Statement of financial position" (total assets, total liabilities, net assets
// as the two rounded to the cent and subtracted), "Statement of financial performance" (total
// income, total expenses, net profit), and a notice.
std::string ir10_body(const reports::BalanceSheet& balance_sheet, const reports::ProfitAndLoss& profit_and_loss);

// What the index page offers: the four most recent GST filing periods (the current one first)
// and the tax year to date (1 April of the tax year containing `today`, to `today`).
struct Offer {
  std::vector<gst::FilingPeriod> periods;
  reports::DateRange tax_year;
};
Offer offer(db::UnitOfWork& unit, clock::Date today);

}  // namespace quorva::working_papers
