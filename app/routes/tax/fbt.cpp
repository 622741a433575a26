// The fringe benefit register: a tax year's benefits with each quarter's totals, the form that
// records a benefit and the button that removes one. Reached by its address (most businesses
// never need it) and from the working papers. Every change redirects back to /fbt.

#include <climits>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/tax/fbt/fbt.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// The tax year asked for: `year` when it is a whole number other than zero, else `current`. Text
// that is not a whole number is the missing-field page, as for any field of the wrong type.
int year_asked(const web::Request& request, int current) {
  const std::string text = request.query_value("year");
  if (text.empty()) return current;
  long long year = 0;
  if (!text::parse_whole_number(text, year) || year < INT_MIN || year > INT_MAX) throw web::FormRejected({"year"});
  return year == 0 ? current : static_cast<int>(year);
}

web::Response fbt_screen(RequestContext& context) {
  const clock::Date today = clock::today();
  const fbt::TaxQuarter now = fbt::quarter_of(today);
  const int tax_year = year_asked(context.request, now.tax_year);
  const fbt::YearRegister view = fbt::year_register(context.unit(), tax_year);
  json benefits = json::array();
  for (const fbt::FbtBenefit& benefit : view.benefits) benefits.push_back(fbt::benefit_record(benefit));
  json totals = json::array();
  for (const fbt::QuarterTotal& total : view.totals) totals.push_back(fbt::quarter_total_record(total));
  return context.render("fbt/index.html", {{"benefits", std::move(benefits)},
                                           {"totals", std::move(totals)},
                                           {"quarters", fbt::quarters_record()},
                                           {"benefit_types", fbt::benefit_types_record()},
                                           {"rates", fbt::rates_record()},
                                           {"tax_year", tax_year},
                                           {"current_year", now.tax_year},
                                           {"current_quarter", now.quarter},
                                           {"today", clock::format_iso(today)}});
}

web::Response record(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  const web::Request& request = context.request;
  fbt::BenefitForm form;
  form.employee_name = request.require_form("employee_name");
  form.taxable_value = request.require_form("taxable_value");
  form.benefit_type = request.form_value("benefit_type", "MOTOR_VEHICLE");
  form.fbt_rate = request.form_value("fbt_rate", "SINGLE");
  form.date_provided = request.form_value("date_provided");
  form.description = request.form_value("description");
  form.notes = request.form_value("notes");
  context.return_on_failure("/fbt");
  const fbt::FbtBenefit benefit = fbt::record_benefit(context.unit(), form, clock::today());
  return RequestContext::redirect(
      "/fbt", benefit.employee_name + "'s benefit recorded in quarter " + std::to_string(benefit.quarter) + ".");
}

web::Response remove(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  if (!fbt::remove_benefit(context.unit(), context.request.path_id("id"))) {
    throw web::HttpError(404, "That benefit does not exist");
  }
  return RequestContext::redirect("/fbt", "Benefit removed.");
}

}  // namespace

void register_fbt(web::Router& router) {
  router.get("/fbt", fbt_screen);
  router.post("/fbt/benefits", record);
  router.post("/fbt/benefits/{id:int}/delete", remove);
}

}  // namespace quorva::routes
