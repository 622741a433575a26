#pragma once
// Contacts: the table `contacts` (customers and suppliers in one table), the contact types,
// and the SQL that reads and writes rows. Contacts are archived, never deleted.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema.hpp"

namespace quorva::models {

// Stored by name; the type only decides in which pickers and lists a contact is offered.
enum class ContactType { CUSTOMER, SUPPLIER, BOTH };

// The three types in the order forms offer them.
const std::vector<ContactType>& contact_types();

// "CUSTOMER", "SUPPLIER", "BOTH".
std::string_view contact_type_name(ContactType type);
// The type whose stored name is exactly `name`, or nothing.
std::optional<ContactType> contact_type_named(std::string_view name);
// "Customer", "Supplier", "Customer & supplier".
std::string_view contact_type_label(ContactType type);
// The one-line help shown beside the choice.
std::string_view contact_type_help(ContactType type);

struct Contact {
  long long id = 0;
  std::string type = "CUSTOMER";  // kept as stored: an older value outside the three shows as itself
  std::string name;
  std::string company_name;
  std::string email;
  std::string phone;
  std::string address_line1;
  std::string address_line2;
  std::string city;
  std::string postcode;
  std::string country = "New Zealand";
  std::string ird_number;
  std::string gst_number;
  long long payment_terms_days = 14;
  std::string default_account_code;  // used for document lines without an account of their own
  std::string notes;
  bool is_active = true;   // false once archived
  std::string created_at;  // UTC
  std::string updated_at;  // UTC

  // "Name (Company)" when the company is set and differs from the name; else the name.
  std::string display_name() const;
  // The label of the type, or the stored text when it is none of the three.
  std::string type_label() const;
  bool is_customer() const { return type == "CUSTOMER" || type == "BOTH"; }
  bool is_supplier() const { return type == "SUPPLIER" || type == "BOTH"; }
  // Up to three lines: line 1, line 2, "city postcode"; blank lines dropped.
  std::vector<std::string> address_lines() const;
};

db::TableDefinition contacts_table();

// The contact with that id (archived or not), or nothing.
std::optional<Contact> load_contact(db::UnitOfWork& unit, long long id);

// Which active contacts a list or picker wants.
enum class ContactScope { all, customers, suppliers };

// Active contacts in plain byte order of name. A non-empty `like_term` keeps contacts whose
// name, company name or e-mail matches LIKE '%term%' (bound, so the term never changes the SQL).
std::vector<Contact> load_active_contacts(db::UnitOfWork& unit, ContactScope scope = ContactScope::all,
                                          std::string_view like_term = {});

// Inserts the contact with created_at and updated_at set to now; returns its id. Does not commit.
long long insert_contact(db::UnitOfWork& unit, const Contact& contact);

// Writes every column but id and created_at, and sets updated_at. Does not commit.
void save_contact(db::UnitOfWork& unit, const Contact& contact);

}  // namespace quorva::models
