// The first-run wizard: one step per page, each step's answers saved by its own form.
// The guard keeps everyone but the owner out of these addresses.

#include <nlohmann/json.hpp>

#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/frame/setup_wizard/setup_wizard.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

json business_type_records() {
  json records = json::array();
  for (const setup_wizard::BusinessType& type : setup_wizard::business_types()) {
    records.push_back({{"key", type.key}, {"label", type.label}, {"description", type.description}});
  }
  return records;
}

std::string step_address(int step) { return "/setup?step=" + std::to_string(step); }

}  // namespace

void register_setup(web::Router& router) {
  router.get("/setup", [](RequestContext& context) {
    json values = {{"step", setup_wizard::clamp_step(context.request.query_value("step", "1"))},
                   {"business_types", business_type_records()},
                   {"settings", settings::get_all(context.unit())}};
    return context.render("setup/wizard.html", std::move(values));
  });

  router.post("/setup/business", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const web::Request& request = context.request;
    setup_wizard::BusinessAnswers answers;
    answers.company_name = request.require_form("company_name");
    answers.business_type = request.form_value("business_type", "services");
    answers.company_nzbn = request.form_value("company_nzbn");
    answers.company_address = request.form_value("company_address");
    answers.company_email = request.form_value("company_email");
    answers.company_phone = request.form_value("company_phone");
    setup_wizard::save_business(context.unit(), answers);
    return RequestContext::redirect(step_address(2));
  });

  router.post("/setup/tax", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const web::Request& request = context.request;
    setup_wizard::TaxAnswers answers;
    answers.gst_registered = request.form_value("gst_registered", "false");
    answers.gst_filing_frequency = request.form_value("gst_filing_frequency", "2-monthly");
    answers.gst_accounting_basis = request.form_value("gst_accounting_basis", "invoice");
    answers.balance_month = request.form_value("balance_month", "3");
    answers.balance_day = request.form_value("balance_day", "31");
    setup_wizard::save_tax(context.unit(), answers);
    return RequestContext::redirect(step_address(3));
  });

  router.post("/setup/invoicing", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const web::Request& request = context.request;
    const double due_days = web::form_number(request.form_value("invoice_due_days", "14"), 14);
    setup_wizard::save_invoicing(context.unit(), request.form_value("invoice_prefix", "INV"), due_days);
    return RequestContext::redirect(step_address(4));
  });

  router.post("/setup/finish", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    setup_wizard::finish(context.unit());
    return RequestContext::redirect("/", "Welcome to Quorva. Start by adding a customer or sending an invoice.");
  });
}

}  // namespace quorva::routes
