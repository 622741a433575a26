// The repeating items' screens: the list of what repeats and what is due, the form for a new
// item, and recording, stopping and deleting. Every POST takes the write lock first, so a double
// click on "Record" records two consecutive occurrences, never the same one twice.

#include <map>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/recurring/recurring.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using recurring::TransactionTemplate;
using web::RequestContext;

namespace {

// The item in the address; the 404 page when there is none.
TransactionTemplate item_in_address(RequestContext& context) {
  std::optional<TransactionTemplate> item =
      models::load_transaction_template(context.unit(), context.request.path_id("id"));
  if (!item) throw web::HttpError(404, "That repeating item does not exist");
  return *item;
}

std::string user_of(const web::Request& request) { return request.username.empty() ? "owner" : request.username; }

web::Response list_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const clock::Date today = clock::today();
  std::map<long long, std::string> names;
  for (const models::Contact& contact : models::load_active_contacts(unit)) names[contact.id] = contact.display_name();
  json items = json::array();
  json due = json::array();
  for (const TransactionTemplate& item : models::load_active_transaction_templates(unit)) {
    std::string contact_name;
    if (item.contact_id) {
      auto found = names.find(*item.contact_id);
      if (found != names.end()) {
        contact_name = found->second;
      } else if (auto archived = models::load_contact(unit, *item.contact_id)) {
        contact_name = archived->display_name();
      }
    }
    json record = recurring::item_record(item, today, contact_name);
    if (recurring::is_due(item, today)) due.push_back(record);
    items.push_back(std::move(record));
  }
  // Stopped items are not among the templates; they are listed apart so they can be started again.
  json stopped = json::array();
  for (const TransactionTemplate& item : models::load_stopped_transaction_templates(unit)) {
    stopped.push_back(recurring::item_record(item, today));
  }
  json values = {{"templates", std::move(items)},      {"due", std::move(due)},
                 {"stopped", std::move(stopped)},      {"frequencies", recurring::frequency_records()},
                 {"kinds", recurring::kind_records()}, {"today", clock::format_iso(today)}};
  return context.render("recurring/list.html", std::move(values));
}

web::Response form_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  using accounts::AccountType;
  json accounts = json::array();
  for (const accounts::Account& account : accounts::active_accounts_of_types(
           unit, {AccountType::EXPENSE, AccountType::REVENUE, AccountType::ASSET, AccountType::LIABILITY})) {
    accounts.push_back(accounts::account_record(account));
  }
  json contacts = json::array();
  for (const models::Contact& contact : models::load_active_contacts(unit)) {
    contacts.push_back(contacts::contact_record(contact));
  }
  json values = {{"template", nullptr},
                 {"accounts", std::move(accounts)},
                 {"contacts", std::move(contacts)},
                 {"frequencies", recurring::frequency_records()},
                 {"kinds", recurring::kind_records()},
                 {"today", clock::format_iso(clock::today())},
                 {"gst_registered", settings::is_gst_registered(unit)}};
  return context.render("recurring/form.html", std::move(values));
}

web::Response create(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  const web::Request& request = context.request;
  std::vector<std::string> missing;
  for (const char* field : {"name", "next_date", "amount", "debit_account", "credit_account"}) {
    if (!request.has_form(field)) missing.emplace_back(field);
  }
  if (!missing.empty()) throw web::FormRejected(missing);
  recurring::ItemForm form;
  form.name = request.form_value("name");
  form.description = request.form_value("description");
  form.template_type = request.form_value("template_type", "PURCHASE");
  form.frequency = request.form_value("frequency", "MONTHLY");
  form.next_date = request.form_value("next_date");
  form.amount = web::form_number(request.form_value("amount"), -1);
  form.gst_treatment = request.form_value("gst_treatment", "inclusive");
  form.debit_account = request.form_value("debit_account");
  form.credit_account = request.form_value("credit_account");
  form.contact_id = request.form_value("contact_id");
  const TransactionTemplate item = recurring::create_item(context.unit(), form, clock::today());
  return RequestContext::redirect(
      "/recurring", item.name + " will repeat " + text::to_lower(recurring::frequency_label(item.frequency)) + ".");
}

web::Response record(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  context.return_on_failure("/recurring");
  TransactionTemplate item = item_in_address(context);
  const models::JournalEntry entry = recurring::record_item(context.unit(), item, user_of(context.request));
  return RequestContext::redirect("/transactions/" + std::to_string(entry.id),
                                  item.name + " recorded as a transaction.");
}

web::Response stop(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  context.return_on_failure("/recurring");
  TransactionTemplate item = item_in_address(context);
  const bool active = recurring::toggle_item(context.unit(), item);
  return RequestContext::redirect("/recurring", item.name + " " + (active ? "will run again" : "stopped") + ".");
}

web::Response remove(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  context.return_on_failure("/recurring");
  TransactionTemplate item = item_in_address(context);
  recurring::delete_item(context.unit(), item);
  return RequestContext::redirect("/recurring", item.name + " deleted.");
}

}  // namespace

void register_recurring(web::Router& router) {
  router.get("/recurring", list_page);
  router.get("/recurring/new", form_page);
  router.post("/recurring", create);
  router.post("/recurring/{id:int}/record", record);
  router.post("/recurring/{id:int}/stop", stop);
  router.post("/recurring/{id:int}/delete", remove);
}

}  // namespace quorva::routes
