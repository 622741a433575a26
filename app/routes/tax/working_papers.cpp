// The IRD working papers under /tax-forms: the index page, and the GST101A, IR3, IR10 and IR4
// papers, each a PDF attachment or, with format=html, the same document as a page (the desktop
// program then makes the PDF itself). Reading only: no write lock.

#include <climits>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/pdf/pdf.hpp"
#include "services/tax/fbt/fbt.hpp"
#include "services/tax/working_papers/working_papers.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

constexpr const char* html_type = "text/html; charset=utf-8";

// A required query value: a missing one is the missing-field page.
std::string required(const web::Request& request, std::string_view name) {
  if (!request.has_query(name)) throw web::FormRejected({std::string(name)});
  return request.query_value(name);
}

// A required whole number; text that is not one is refused like a missing field, so only digits
// this program wrote ever reach a file name.
int required_whole_number(const web::Request& request, std::string_view name) {
  long long value = 0;
  if (!text::parse_whole_number(required(request, name), value) || value < INT_MIN || value > INT_MAX) {
    throw web::FormRejected({std::string(name)});
  }
  return static_cast<int>(value);
}

struct Range {
  clock::Date start;
  clock::Date end;
};

// `start` and `end` when both are real ISO dates with the start not after the end.
std::optional<Range> range_of(const web::Request& request) {
  const std::optional<clock::Date> start = clock::parse_iso_date(required(request, "start"));
  const std::optional<clock::Date> end = clock::parse_iso_date(required(request, "end"));
  if (!start || !end || *start > *end) return std::nullopt;
  return Range{*start, *end};
}

web::Response refused(std::string_view sentence) { return RequestContext::text(std::string(sentence), html_type, 400); }

// The paper as the document's HTML (format=html) or as a PDF attachment. Without a working
// renderer, PdfUnavailable reaches the error pages (503).
web::Response answer(RequestContext& context, const working_papers::Paper& paper) {
  const pdf::CompanyBlock company = pdf::company_block(context.unit());
  if (context.request.query_value("format", "pdf") == "html") {
    return RequestContext::text(pdf::report_html(company, paper.title, paper.subtitle, paper.body, paper.footer),
                                html_type);
  }
  web::Response response = RequestContext::text(
      pdf::report_pdf(company, paper.title, paper.subtitle, paper.body, paper.footer), "application/pdf");
  response.set_header("Content-Disposition", pdf::content_disposition(true, paper.file_name));
  return response;
}

web::Response index(RequestContext& context) {
  const clock::Date today = clock::today();
  const working_papers::Offer offer = working_papers::offer(context.unit(), today);
  json periods = json::array();
  for (const gst::FilingPeriod& period : offer.periods) {
    periods.push_back({{"start", clock::format_iso(period.start)}, {"end", clock::format_iso(period.end)}});
  }
  // The probe's reason once it has answered; the page never waits for it.
  const std::optional<pdf::Availability> known = pdf::available_if_known();
  return context.render("tax_forms/index.html", {{"periods", std::move(periods)},
                                                 {"year_start", clock::format_iso(offer.tax_year.start)},
                                                 {"year_end", clock::format_iso(offer.tax_year.end)},
                                                 {"pdf_reason", known ? known->reason : ""},
                                                 {"today", clock::format_iso(today)},
                                                 {"fbt_year", fbt::quarter_of(today).tax_year},
                                                 {"fbt_quarter", fbt::quarter_of(today).quarter}});
}

web::Response gst_summary(RequestContext& context) {
  const std::optional<Range> range = range_of(context.request);
  if (!range) return refused("Choose a real start and end date for this working paper.");
  return answer(context, working_papers::gst_paper(context.unit(), range->start, range->end));
}

web::Response income_tax(RequestContext& context) {
  const std::optional<Range> range = range_of(context.request);
  if (!range) return refused("Choose a real start and end date for this working paper.");
  return answer(context, working_papers::income_tax_paper(context.unit(), range->start, range->end));
}

web::Response financial_statements(RequestContext& context) {
  const std::optional<Range> range = range_of(context.request);
  if (!range) return refused("Choose a real start and end date for these statements.");
  const clock::Date balance_date = clock::parse_iso_date(context.request.query_value("as_at")).value_or(range->end);
  return answer(context,
                working_papers::financial_statements_paper(context.unit(), range->start, range->end, balance_date));
}

web::Response fringe_benefit_tax(RequestContext& context) {
  const int quarter = required_whole_number(context.request, "quarter");
  const int tax_year = required_whole_number(context.request, "tax_year");
  return answer(context, working_papers::fbt_paper(context.unit(), quarter, tax_year));
}

}  // namespace

void register_working_papers(web::Router& router) {
  router.get("/tax-forms", index);
  router.get("/tax-forms/gst-summary", gst_summary);
  router.get("/tax-forms/income-tax", income_tax);
  router.get("/tax-forms/financial-statements", financial_statements);
  router.get("/tax-forms/fbt", fringe_benefit_tax);
}

}  // namespace quorva::routes
