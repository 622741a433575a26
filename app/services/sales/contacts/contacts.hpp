#pragma once
// Customers and suppliers: creating, changing, listing and archiving contacts. Contacts are
// never deleted; one with nothing outstanding is archived, which hides it from lists and
// pickers while every document and ledger line that names it keeps its link.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"
#include "models/sales/contact.hpp"

namespace quorva::contacts {

using models::Contact;
using models::ContactType;

// A change the contact screens refuse. The message is a whole sentence for the user.
struct ContactError : UserError {
  using UserError::UserError;
};

// What the contact form sends, already read: text fields as typed (trimmed here), the type
// word as sent, and the payment terms as a whole number of days.
struct ContactForm {
  std::string name;
  std::string type = "CUSTOMER";
  std::string email;
  std::string phone;
  std::string company_name;
  std::string address_line1;
  std::string city;
  std::string postcode;
  std::string ird_number;
  std::string gst_number;
  long long payment_terms_days = 14;
  std::string default_account_code;
};

// Adds a contact with every text trimmed; a type word other than CUSTOMER, SUPPLIER or BOTH
// gives CUSTOMER. Refuses terms below 0 or above 365 ("Payment terms must be between 0 and
// 365 days.") before writing anything. Commits and returns the contact with its id.
Contact create_contact(db::UnitOfWork& unit, const ContactForm& form);

// Changes the form's fields of a contact (second address line, country and notes keep their
// stored values); an unknown type word leaves the type alone; terms are stored as given.
// Commits and returns the contact.
Contact update_contact(db::UnitOfWork& unit, Contact contact, const ContactForm& form);

// Archives a contact whose invoice and bill balances add up to zero; otherwise refuses with
// "$1,234.50 is still outstanding on this contact - settle or void those documents first.".
// Commits and returns the contact.
Contact archive_contact(db::UnitOfWork& unit, Contact contact);

// The contact with that id, archived or not, or nothing.
std::optional<Contact> find_contact(db::UnitOfWork& unit, long long id);

// A list row: the contact and what it owes each way (0 for the side its type does not cover).
struct ContactRow {
  Contact contact;
  Decimal owed_to_you;
  Decimal you_owe;
};

// Active contacts by name. A non-blank `search` (trimmed) keeps those whose name, company or
// e-mail contains it, letter case ignored; `kind` "customers" or "suppliers" keeps those types
// (BOTH in either), anything else all.
std::vector<ContactRow> list_contacts(db::UnitOfWork& unit, std::string_view search, std::string_view kind);

// Active contacts for a document form: customers for an invoice, suppliers for a bill, every
// active contact when that leaves none.
std::vector<Contact> contacts_for_documents(db::UnitOfWork& unit, bool for_bills);

// A contact as a template sees it: every column plus display_name, type_label, is_customer,
// is_supplier and address_lines.
nlohmann::json contact_record(const Contact& contact);

// The three types in form order as records (value, label, help).
nlohmann::json contact_type_choices();

// Template globals: type name to help text, and type name to label.
nlohmann::json contact_type_help();
nlohmann::json contact_type_labels();

}  // namespace quorva::contacts
