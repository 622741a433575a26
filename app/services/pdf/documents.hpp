#pragma once
// The documents the server turns into PDFs, and the pieces to build them.
//
// Reports and working papers (profit and loss, balance sheet, GST summary,
// IR3/IR10/IR4, the audit trail ...) share one page skeleton: a brandbar with
// the business on the left and the title on the right, the body, and a footer.
// A report screen builds only its body, then:
//
//     pdf::CompanyBlock company = pdf::company_block(unit);
//     std::string body = "<h2>Income</h2><table>" + pdf::amount_row("Sales", sales) + "</table>";
//     if (format == "html") return html_answer(pdf::report_html(company, "Profit and loss", period, body));
//     std::string bytes = pdf::report_pdf(company, "Profit and loss", period, body);  // may throw PdfUnavailable
//     answer with application/pdf and pdf::content_disposition(false, "profit-loss.pdf")
//
// Let PdfUnavailable propagate: the error pages answer it with the 503 page.
// Every text put into a body must be escaped (pdf::escape); amounts go through
// document_money. The report stylesheet defines: h1, h2, p, .muted, .small,
// .tiny, .brandbar, .card, .grid2, table, th, td, .num, tr.total, tr.sub,
// .paid, .due, .badge, .amount-box (.label, .value), .footer, .notice, .notes.
//
// Invoices and bills are not built here: their PDF is the print view
// (print/document.html through web::Renderer::print_context) passed to
// pdf::render, so the printed and the downloaded copy come from one template
// (routes/invoices.cpp).

#include <string>
#include <string_view>

#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::pdf {

// The business as a document's letterhead shows it, each field trimmed.
struct CompanyBlock {
  std::string name;  // the company name, or "Your business" when it is empty
  std::string nzbn;
  std::string gst_number;
  std::string address;
  std::string email;
  std::string phone;
};

// The company block from the settings of these books.
CompanyBlock company_block(db::UnitOfWork& unit);

inline constexpr std::string_view default_report_footer = "Working paper generated from your own accounting records.";

// The report stylesheet: A4 with 18/16/20/16 mm margins and the classes listed above.
const std::string& report_stylesheet();

// A complete, self-contained HTML document (lang "en", UTF-8, the report
// stylesheet inline): brandbar, `body_html` as given (already escaped markup),
// and the footer block. An empty `footer` leaves only the program line.
// `title` and `subtitle` are plain text and are escaped here.
std::string report_html(const CompanyBlock& company, std::string_view title, std::string_view subtitle,
                        std::string_view body_html, std::string_view footer = default_report_footer);

// render(report_html(...)): the report as PDF bytes. Throws PdfUnavailable.
std::string report_pdf(const CompanyBlock& company, std::string_view title, std::string_view subtitle,
                       std::string_view body_html, std::string_view footer = default_report_footer);

// ---- Building blocks for bodies ------------------------------------------------

// Text made safe for HTML text and attribute values.
std::string escape(std::string_view text);

// An amount as documents write it: rounded to the cent, "$", thousands
// separators, two decimals; a negative amount without its sign, in parentheses
// ("($1,234.50)"). Zero is "—" when `blank_when_zero`, else "$0.00".
std::string document_money(const Decimal& amount, bool blank_when_zero = false);

// How a table row stands out.
enum class RowStyle { plain, sub, total };

// A two-cell row: the escaped label, and the amount in a `num` cell.
std::string amount_row(std::string_view label, const Decimal& amount, RowStyle style = RowStyle::plain,
                       bool blank_when_zero = false);

// A muted row of one cell spanning `columns` cells ("No income recorded in this period").
std::string muted_row(std::string_view text, int columns = 2);

// ---- Answering with a PDF ----------------------------------------------------------

// `text` with every run of characters other than A-Z, a-z, 0-9, "_" and "-"
// replaced by one "_"; "document" when nothing is left. Safe in any header.
std::string safe_file_stem(std::string_view text);

// The Content-Disposition value: inline or attachment, with `file_name` made
// safe (its stem through safe_file_stem, ".pdf" kept).
std::string content_disposition(bool attachment, std::string_view file_name);

}  // namespace quorva::pdf
