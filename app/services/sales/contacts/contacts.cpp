#include "services/sales/contacts/contacts.hpp"

#include "core/text.hpp"
#include "services/books/money/money.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::contacts {

using nlohmann::json;

namespace {

// The form's fields, trimmed, over a contact; the type only when the word names one.
void apply_form(Contact& contact, const ContactForm& form) {
  contact.name = text::trim(form.name);
  if (auto type = models::contact_type_named(text::trim(form.type))) {
    contact.type = std::string(models::contact_type_name(*type));
  }
  contact.email = text::trim(form.email);
  contact.phone = text::trim(form.phone);
  contact.company_name = text::trim(form.company_name);
  contact.address_line1 = text::trim(form.address_line1);
  contact.city = text::trim(form.city);
  contact.postcode = text::trim(form.postcode);
  contact.ird_number = text::trim(form.ird_number);
  contact.gst_number = text::trim(form.gst_number);
  contact.payment_terms_days = form.payment_terms_days;
  contact.default_account_code = text::trim(form.default_account_code);
}

}  // namespace

Contact create_contact(db::UnitOfWork& unit, const ContactForm& form) {
  if (form.payment_terms_days < 0 || form.payment_terms_days > 365) {
    throw ContactError("Payment terms must be between 0 and 365 days.");
  }
  Contact contact;
  contact.type = "CUSTOMER";
  apply_form(contact, form);
  contact.id = models::insert_contact(unit, contact);
  unit.commit();
  return *models::load_contact(unit, contact.id);
}

Contact update_contact(db::UnitOfWork& unit, Contact contact, const ContactForm& form) {
  apply_form(contact, form);
  models::save_contact(unit, contact);
  unit.commit();
  return *models::load_contact(unit, contact.id);
}

Contact archive_contact(db::UnitOfWork& unit, Contact contact) {
  const Decimal outstanding = money::money(invoices::contact_balance(unit, contact.id, models::DocumentKind::INVOICE) +
                                           invoices::contact_balance(unit, contact.id, models::DocumentKind::BILL));
  if (!outstanding.is_zero()) {
    throw ContactError(money::format_money(outstanding) +
                       " is still outstanding on this contact - settle or void those documents first.");
  }
  contact.is_active = false;
  models::save_contact(unit, contact);
  unit.commit();
  return contact;
}

std::optional<Contact> find_contact(db::UnitOfWork& unit, long long id) { return models::load_contact(unit, id); }

std::vector<ContactRow> list_contacts(db::UnitOfWork& unit, std::string_view search, std::string_view kind) {
  models::ContactScope scope = models::ContactScope::all;
  if (kind == "customers") scope = models::ContactScope::customers;
  if (kind == "suppliers") scope = models::ContactScope::suppliers;
  const std::vector<Contact> found = models::load_active_contacts(unit, scope, text::trim(search));
  const auto owed_to_you = invoices::contact_balances(unit, models::DocumentKind::INVOICE);
  const auto you_owe = invoices::contact_balances(unit, models::DocumentKind::BILL);
  auto balance_of = [](const std::map<long long, Decimal>& balances, long long id) {
    auto at = balances.find(id);
    return at == balances.end() ? money::ZERO : at->second;
  };
  std::vector<ContactRow> rows;
  rows.reserve(found.size());
  for (const Contact& contact : found) {
    ContactRow row{contact, money::ZERO, money::ZERO};
    if (contact.is_customer()) row.owed_to_you = balance_of(owed_to_you, contact.id);
    if (contact.is_supplier()) row.you_owe = balance_of(you_owe, contact.id);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Contact> contacts_for_documents(db::UnitOfWork& unit, bool for_bills) {
  std::vector<Contact> offered =
      models::load_active_contacts(unit, for_bills ? models::ContactScope::suppliers : models::ContactScope::customers);
  if (offered.empty()) offered = models::load_active_contacts(unit);
  return offered;
}

json contact_record(const Contact& contact) {
  return json{{"id", contact.id},
              {"type", contact.type},
              {"name", contact.name},
              {"company_name", contact.company_name},
              {"email", contact.email},
              {"phone", contact.phone},
              {"address_line1", contact.address_line1},
              {"address_line2", contact.address_line2},
              {"city", contact.city},
              {"postcode", contact.postcode},
              {"country", contact.country},
              {"ird_number", contact.ird_number},
              {"gst_number", contact.gst_number},
              {"payment_terms_days", contact.payment_terms_days},
              {"default_account_code", contact.default_account_code},
              {"notes", contact.notes},
              {"is_active", contact.is_active},
              {"created_at", contact.created_at},
              {"updated_at", contact.updated_at},
              {"display_name", contact.display_name()},
              {"type_label", contact.type_label()},
              {"is_customer", contact.is_customer()},
              {"is_supplier", contact.is_supplier()},
              {"address_lines", contact.address_lines()}};
}

json contact_type_choices() {
  json choices = json::array();
  for (ContactType type : models::contact_types()) {
    choices.push_back({{"value", std::string(models::contact_type_name(type))},
                       {"label", std::string(models::contact_type_label(type))},
                       {"help", std::string(models::contact_type_help(type))}});
  }
  return choices;
}

json contact_type_help() {
  json help = json::object();
  for (ContactType type : models::contact_types()) {
    help[std::string(models::contact_type_name(type))] = std::string(models::contact_type_help(type));
  }
  return help;
}

json contact_type_labels() {
  json labels = json::object();
  for (ContactType type : models::contact_types()) {
    labels[std::string(models::contact_type_name(type))] = std::string(models::contact_type_label(type));
  }
  return labels;
}

}  // namespace quorva::contacts
