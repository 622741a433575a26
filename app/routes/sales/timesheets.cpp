// The timesheet screens: the list with how many wait for approval or an invoice, the form for a
// month of hours, one timesheet's page, and submitting, approving and deleting. Invoicing an
// approved timesheet happens on the invoice form (routes/sales/invoices.cpp). Every POST takes
// the write lock first.

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/timesheets/timesheets.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using timesheets::Timesheet;
using web::RequestContext;

namespace {

std::string sheet_path(long long id) { return "/timesheets/" + std::to_string(id); }

// The timesheet in the address; the 404 page when there is none.
Timesheet sheet_in_address(RequestContext& context) {
  std::optional<Timesheet> sheet = timesheets::find_timesheet(context.unit(), context.request.path_id("id"));
  if (!sheet) throw web::HttpError(404, "That timesheet does not exist");
  return *sheet;
}

web::Response list_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  return context.render("timesheets/list.html", {{"timesheets", timesheets::timesheet_list(unit)},
                                                 {"waiting", timesheets::waiting_count(unit)}});
}

web::Response form_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const clock::Date today = clock::today();
  const clock::Date first(today.year(), today.month(), std::chrono::day(1));
  const clock::Date last(std::chrono::year_month_day_last(today.year(), std::chrono::month_day_last(today.month())));
  json customers = json::array();
  for (const models::Contact& contact : models::load_active_contacts(unit)) {
    customers.push_back(contacts::contact_record(contact));
  }
  json selected = nullptr;
  long long chosen = 0;
  if (text::parse_whole_number(text::trim(context.request.query_value("contact_id")), chosen) && chosen > 0) {
    if (models::load_contact(unit, chosen)) selected = chosen;
  }
  return context.render("timesheets/form.html", {{"customers", std::move(customers)},
                                                 {"month_start", clock::format_iso(first)},
                                                 {"month_end", clock::format_iso(last)},
                                                 {"selected_contact", selected},
                                                 {"timesheet", nullptr}});
}

web::Response create(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  const web::Request& request = context.request;
  std::vector<std::string> missing;
  for (const char* field : {"contact_id", "month_start"}) {
    if (!request.has_form(field)) missing.emplace_back(field);
  }
  if (!missing.empty()) throw web::FormRejected(missing);
  timesheets::TimesheetForm form;
  form.contact_id = request.form_value("contact_id");
  form.month_start = request.form_value("month_start");
  form.hourly_rate = request.form_value("hourly_rate", "0");
  form.notes = request.form_value("notes");
  const std::vector<std::string> dates = request.form_values("entry_date");
  const std::vector<std::string> starts = request.form_values("entry_start");
  const std::vector<std::string> ends = request.form_values("entry_end");
  const std::vector<std::string> hours = request.form_values("entry_hours");
  const std::vector<std::string> descriptions = request.form_values("entry_desc");
  auto at = [](const std::vector<std::string>& values, std::size_t i) { return i < values.size() ? values[i] : ""; };
  for (std::size_t i = 0; i < dates.size(); ++i) {
    form.entries.push_back({.date = dates[i],
                            .start = at(starts, i),
                            .end = at(ends, i),
                            .hours = web::form_number(at(hours, i), 0),
                            .description = at(descriptions, i)});
  }
  const Timesheet sheet = timesheets::create_timesheet(context.unit(), form, clock::today());
  return RequestContext::redirect(sheet_path(sheet.id), "Timesheet saved.");
}

web::Response view_page(RequestContext& context) {
  const Timesheet sheet = sheet_in_address(context);
  const std::optional<models::Contact> contact = models::load_contact(context.unit(), sheet.contact_id);
  return context.render("timesheets/view.html", {{"timesheet", timesheets::timesheet_record(sheet, contact)}});
}

// Runs one change of the timesheet in the address under the write lock; back to its page with
// `message`, or with the refusal.
template <class Change>
web::Response change(RequestContext& context, const char* message, Change apply) {
  write_lock::Guard guard(context.unit());
  Timesheet sheet = sheet_in_address(context);
  context.return_on_failure(sheet_path(sheet.id));
  apply(sheet);
  return RequestContext::redirect(sheet_path(sheet.id), message);
}

}  // namespace

void register_timesheets(web::Router& router) {
  router.get("/timesheets", list_page);
  router.get("/timesheets/new", form_page);
  router.post("/timesheets", create);
  router.get("/timesheets/{id:int}", view_page);
  router.post("/timesheets/{id:int}/submit", [](RequestContext& context) {
    return change(context, "Marked as ready for approval.",
                  [&](Timesheet& sheet) { timesheets::submit_timesheet(context.unit(), sheet); });
  });
  router.post("/timesheets/{id:int}/approve", [](RequestContext& context) {
    return change(context, "Approved. You can invoice it now.",
                  [&](Timesheet& sheet) { timesheets::approve_timesheet(context.unit(), sheet); });
  });
  router.post("/timesheets/{id:int}/delete", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const Timesheet sheet = sheet_in_address(context);
    timesheets::delete_timesheet(context.unit(), sheet);
    return RequestContext::redirect("/timesheets", "Timesheet deleted.");
  });
}

}  // namespace quorva::routes
