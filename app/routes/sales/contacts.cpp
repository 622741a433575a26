// The customer and supplier screens: the list with what each contact owes, adding (also from
// the invoice and bill forms, which get the new contact back chosen), viewing, editing and
// archiving. Each change runs under the write lock, as every write does.

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// The contact in the address; one that does not exist is the 404 page.
contacts::Contact contact_in_address(RequestContext& context) {
  std::optional<contacts::Contact> contact = contacts::find_contact(context.unit(), context.request.path_id("id"));
  if (!contact) throw web::HttpError(404, "Contact not found");
  return *contact;
}

// Payment terms as typed: commas and "$" ignored, anything unreadable gives 14, cut to a whole
// number towards zero (30.9 is 30). Huge values are held to a range that still reads as refused.
long long read_terms(const web::Request& request) {
  double days = web::form_number(request.form_value("payment_terms_days", "14"), 14);
  days = std::clamp(std::trunc(days), -1e9, 1e9);
  return static_cast<long long>(days);
}

contacts::ContactForm read_form(const web::Request& request) {
  contacts::ContactForm form;
  form.name = request.require_form("name");
  form.type = request.form_value("type", "CUSTOMER");
  form.email = request.form_value("email");
  form.phone = request.form_value("phone");
  form.company_name = request.form_value("company_name");
  form.address_line1 = request.form_value("address_line1");
  form.city = request.form_value("city");
  form.postcode = request.form_value("postcode");
  form.ird_number = request.form_value("ird_number");
  form.gst_number = request.form_value("gst_number");
  form.payment_terms_days = read_terms(request);
  form.default_account_code = request.form_value("default_account_code");
  return form;
}

json account_choices(db::UnitOfWork& unit) {
  json records = json::array();
  for (const accounts::Account& account :
       accounts::active_accounts_of_types(unit, {accounts::AccountType::EXPENSE, accounts::AccountType::REVENUE})) {
    records.push_back(accounts::account_record(account));
  }
  return records;
}

web::Response render_form(RequestContext& context, json contact, std::string default_type, std::string form_action,
                          std::string return_to, std::string purpose) {
  json values = {{"contact", std::move(contact)},
                 {"types", contacts::contact_type_choices()},
                 {"default_type", std::move(default_type)},
                 {"accounts", account_choices(context.unit())},
                 {"form_action", std::move(form_action)},
                 {"return_to", std::move(return_to)},
                 {"purpose", std::move(purpose)}};
  return context.render("contacts/form.html", std::move(values));
}

// The safe return address with the new contact's id added to its query.
std::string with_contact_id(const std::string& path, long long id) {
  return path + (path.find('?') == std::string::npos ? "?" : "&") + "contact_id=" + std::to_string(id);
}

}  // namespace

void register_contacts(web::Router& router) {
  router.get("/contacts", [](RequestContext& context) {
    const std::string q = context.request.query_value("q");
    const std::string kind = context.request.query_value("kind");
    json rows = json::array();
    for (const contacts::ContactRow& row : contacts::list_contacts(context.unit(), q, kind)) {
      rows.push_back({{"contact", contacts::contact_record(row.contact)},
                      {"owed_to_you", money::amount(row.owed_to_you)},
                      {"you_owe", money::amount(row.you_owe)}});
    }
    return context.render("contacts/list.html", {{"rows", std::move(rows)}, {"q", q}, {"kind", kind}});
  });

  router.get("/contacts/new", [](RequestContext& context) {
    const std::string kind = context.request.query_value("kind", "customer");
    return render_form(context, nullptr, kind == "supplier" ? "SUPPLIER" : "CUSTOMER", "/contacts",
                       web::safe_local_path(context.request.query_value("return_to")), kind);
  });

  router.post("/contacts", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const contacts::ContactForm form = read_form(context.request);
    // A contact added from a document form still goes back to that form once it is put right.
    const std::string back_to = web::safe_local_path(context.request.form_value("return_to"));
    std::string again = "/contacts/new";
    if (!back_to.empty()) {
      again += std::string("?kind=") + (form.type == "SUPPLIER" ? "supplier" : "customer") +
               "&return_to=" + web::url_encode(back_to);
    }
    context.return_on_failure(again);
    const contacts::Contact contact = contacts::create_contact(context.unit(), form);
    const std::string return_to = web::safe_local_path(context.request.form_value("return_to"));
    if (!return_to.empty()) {
      return RequestContext::redirect(with_contact_id(return_to, contact.id), contact.name + " added and selected.");
    }
    return RequestContext::redirect("/contacts", contact.name + " added.");
  });

  router.get("/contacts/{id:int}", [](RequestContext& context) {
    const contacts::Contact contact = contact_in_address(context);
    db::UnitOfWork& unit = context.unit();
    const clock::Date today = clock::today();
    json documents = json::array();
    for (const models::DocumentRow& row : models::load_contact_documents(unit, contact.id, 50)) {
      documents.push_back(invoices::document_row_record(row, today));
    }
    json values = {
        {"contact", contacts::contact_record(contact)},
        {"documents", std::move(documents)},
        {"owed_to_you", money::amount(invoices::contact_balance(unit, contact.id, models::DocumentKind::INVOICE))},
        {"you_owe", money::amount(invoices::contact_balance(unit, contact.id, models::DocumentKind::BILL))}};
    return context.render("contacts/view.html", std::move(values));
  });

  router.get("/contacts/{id:int}/edit", [](RequestContext& context) {
    const contacts::Contact contact = contact_in_address(context);
    return render_form(context, contacts::contact_record(contact), contact.type,
                       "/contacts/" + std::to_string(contact.id) + "/update", "", "");
  });

  router.post("/contacts/{id:int}/update", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const contacts::Contact contact = contact_in_address(context);
    const contacts::ContactForm form = read_form(context.request);
    contacts::update_contact(context.unit(), contact, form);
    return RequestContext::redirect("/contacts/" + std::to_string(contact.id), "Contact updated.");
  });

  router.post("/contacts/{id:int}/archive", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const contacts::Contact contact = contact_in_address(context);
    context.return_on_failure("/contacts/" + std::to_string(contact.id));
    contacts::archive_contact(context.unit(), contact);
    return RequestContext::redirect("/contacts", contact.name + " archived.");
  });
}

}  // namespace quorva::routes
