/*
 * Maps contact rows to Contact values and back, and keeps the names, labels and help of the
 * contact types in one table. Reading goes through select_columns and read_contact, writing
 * through bind_columns, and these rely on the same column order. Stored NULLs become empty text or
 * a default on reading, so the rest of the code need not test for them. The functions that write
 * leave the commit to the caller.
 */
#include "models/sales/contact.hpp"

#include <SQLiteCpp/Statement.h>

#include <array>
#include <stdexcept>

#include "core/clock.hpp"
#include "core/text.hpp"

namespace quorva::models {

namespace {

// Ties an enum value to its stored name and to the two texts shown to the user.
struct TypeRow {
  ContactType type;
  std::string_view name;
  std::string_view label;
  std::string_view help;
};

// A new type needs a row here and an entry in contact_types; the type lists in
// load_active_contacts and in is_customer and is_supplier are written out separately.
constexpr std::array<TypeRow, 3> type_rows = {{
    {ContactType::CUSTOMER, "CUSTOMER", "Customer", "Someone you send invoices to"},
    {ContactType::SUPPLIER, "SUPPLIER", "Supplier", "Someone you buy from or pay"},
    {ContactType::BOTH, "BOTH", "Customer & supplier", "Both - you sell to them and buy from them"},
}};

// Throws logic_error for an enum value without a row, since that is a mistake in the program and
// not in the data.
const TypeRow& row_of(ContactType type) {
  for (const TypeRow& row : type_rows) {
    if (row.type == type) return row;
  }
  throw std::logic_error("contact type without a row");
}

// read_contact picks columns by position, so adding or moving one here means renumbering there.
constexpr const char* select_columns =
    "SELECT id, type, name, company_name, email, phone, address_line1, address_line2, city, postcode, country, "
    "ird_number, gst_number, payment_terms_days, default_account_code, notes, is_active, created_at, updated_at "
    "FROM contacts";

// Older books may hold NULL in any optional column.
std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

// Expects a statement already stepped onto a row of select_columns, whose position 0 is the id.
Contact read_contact(SQLite::Statement& row) {
  Contact contact;
  contact.id = row.getColumn(0).getInt64();
  contact.type = text_of(row.getColumn(1));
  contact.name = text_of(row.getColumn(2));
  contact.company_name = text_of(row.getColumn(3));
  contact.email = text_of(row.getColumn(4));
  contact.phone = text_of(row.getColumn(5));
  contact.address_line1 = text_of(row.getColumn(6));
  contact.address_line2 = text_of(row.getColumn(7));
  contact.city = text_of(row.getColumn(8));
  contact.postcode = text_of(row.getColumn(9));
  contact.country = text_of(row.getColumn(10));
  contact.ird_number = text_of(row.getColumn(11));
  contact.gst_number = text_of(row.getColumn(12));
  // NULL becomes 14, the column's default; a stored 0 stays 0.
  contact.payment_terms_days = row.getColumn(13).isNull() ? 14 : row.getColumn(13).getInt64();
  contact.default_account_code = text_of(row.getColumn(14));
  contact.notes = text_of(row.getColumn(15));
  // NULL counts as active, matching the COALESCE(is_active, 1) in load_active_contacts.
  contact.is_active = row.getColumn(16).isNull() || row.getColumn(16).getInt() != 0;
  contact.created_at = text_of(row.getColumn(17));
  contact.updated_at = text_of(row.getColumn(18));
  return contact;
}

// Binds every column but id and the time stamps, from index 1, in select order.
void bind_columns(SQLite::Statement& statement, const Contact& contact) {
  // Bind indexes start at 1 and select positions at 0, but the id takes position 0, so type is 1
  // in both and is_active 16 in both. Indexes 17 and 18 are left for the caller.
  statement.bind(1, contact.type);
  statement.bind(2, contact.name);
  statement.bind(3, contact.company_name);
  statement.bind(4, contact.email);
  statement.bind(5, contact.phone);
  statement.bind(6, contact.address_line1);
  statement.bind(7, contact.address_line2);
  statement.bind(8, contact.city);
  statement.bind(9, contact.postcode);
  statement.bind(10, contact.country);
  statement.bind(11, contact.ird_number);
  statement.bind(12, contact.gst_number);
  statement.bind(13, static_cast<int64_t>(contact.payment_terms_days));
  statement.bind(14, contact.default_account_code);
  statement.bind(15, contact.notes);
  statement.bind(16, contact.is_active ? 1 : 0);
}

}  // namespace

// Built once and shared, so the reference stays valid for the whole run.
const std::vector<ContactType>& contact_types() {
  static const std::vector<ContactType> types = {ContactType::CUSTOMER, ContactType::SUPPLIER, ContactType::BOTH};
  return types;
}

std::string_view contact_type_name(ContactType type) { return row_of(type).name; }
std::string_view contact_type_label(ContactType type) { return row_of(type).label; }
std::string_view contact_type_help(ContactType type) { return row_of(type).help; }

// Compares exactly, so "customer" in lower case gives nothing.
std::optional<ContactType> contact_type_named(std::string_view name) {
  for (const TypeRow& row : type_rows) {
    if (row.name == name) return row.type;
  }
  return std::nullopt;
}

// The comparison is exact, so a company that differs from the name only in case is still shown in
// brackets.
std::string Contact::display_name() const {
  if (!company_name.empty() && company_name != name) return name + " (" + company_name + ")";
  return name;
}

std::string Contact::type_label() const {
  auto known = contact_type_named(type);
  return known ? std::string(contact_type_label(*known)) : type;
}

// A city "Wellington" with postcode "6011" gives "Wellington 6011"; without a city the line is
// just "6011", with no leading space.
std::vector<std::string> Contact::address_lines() const {
  std::string place = city;
  if (!postcode.empty()) place += (place.empty() ? "" : " ") + postcode;
  std::vector<std::string> lines;
  // Trimming serves only the test for blankness; a line that is kept goes out with its spaces as
  // stored.
  for (const std::string& line : {address_line1, address_line2, place}) {
    if (!text::trim(line).empty()) lines.push_back(line);
  }
  return lines;
}

// The index on name uses SQLite's default BINARY collation, the same order in which
// load_active_contacts sorts.
db::TableDefinition contacts_table() {
  return {"contacts",
          "CREATE TABLE IF NOT EXISTS contacts ("
          "id INTEGER NOT NULL PRIMARY KEY, "
          "type VARCHAR(8) NOT NULL DEFAULT 'CUSTOMER', "
          "name VARCHAR(200) NOT NULL, "
          "company_name VARCHAR(200) DEFAULT '', "
          "email VARCHAR(200) DEFAULT '', "
          "phone VARCHAR(30) DEFAULT '', "
          "address_line1 VARCHAR(200) DEFAULT '', "
          "address_line2 VARCHAR(200) DEFAULT '', "
          "city VARCHAR(100) DEFAULT '', "
          "postcode VARCHAR(10) DEFAULT '', "
          "country VARCHAR(60) DEFAULT 'New Zealand', "
          "ird_number VARCHAR(13) DEFAULT '', "
          "gst_number VARCHAR(20) DEFAULT '', "
          "payment_terms_days INTEGER DEFAULT 14, "
          "default_account_code VARCHAR(10) DEFAULT '', "
          "notes TEXT DEFAULT '', "
          "is_active BOOLEAN DEFAULT 1, "
          "created_at DATETIME, "
          "updated_at DATETIME)",
          {"CREATE INDEX IF NOT EXISTS ix_contacts_name ON contacts (name)"}};
}

// The id is the primary key, so at most one row comes back and a single step is enough.
std::optional<Contact> load_contact(db::UnitOfWork& unit, long long id) {
  SQLite::Statement query(unit.connection(), std::string(select_columns) + " WHERE id = ?");
  query.bind(1, static_cast<int64_t>(id));
  if (!query.executeStep()) return std::nullopt;
  return read_contact(query);
}

// Builds the WHERE clause piece by piece from fixed text. A contact whose stored type is none of
// the three appears only with ContactScope::all.
std::vector<Contact> load_active_contacts(db::UnitOfWork& unit, ContactScope scope, std::string_view like_term) {
  std::string sql = std::string(select_columns) + " WHERE COALESCE(is_active, 1) = 1";
  if (scope == ContactScope::customers) sql += " AND type IN ('CUSTOMER', 'BOTH')";
  if (scope == ContactScope::suppliers) sql += " AND type IN ('SUPPLIER', 'BOTH')";
  // One numbered parameter serves all three columns, so the term is bound once. A NULL company
  // name or e-mail does not stop a match on the name.
  if (!like_term.empty()) sql += " AND (name LIKE ?1 OR company_name LIKE ?1 OR email LIKE ?1)";
  // Byte order puts "Zebra" before "apple"; the id settles equal names, so the order is the same
  // on each call.
  sql += " ORDER BY name COLLATE BINARY, id";
  SQLite::Statement query(unit.connection(), sql);
  // The parameter exists only when the clause above was added; binding without it would throw.
  if (!like_term.empty()) query.bind(1, "%" + std::string(like_term) + "%");
  std::vector<Contact> contacts;
  while (query.executeStep()) contacts.push_back(read_contact(query));
  return contacts;
}

// The id and time stamps held in the given contact are ignored: SQLite assigns the id.
long long insert_contact(db::UnitOfWork& unit, const Contact& contact) {
  SQLite::Statement insert(unit.connection(),
                           "INSERT INTO contacts (type, name, company_name, email, phone, address_line1, "
                           "address_line2, city, postcode, country, ird_number, gst_number, payment_terms_days, "
                           "default_account_code, notes, is_active, created_at, updated_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_columns(insert, contact);
  // The time is read once so that both stamps of a new row are equal.
  const std::string now = clock::utc_now_text();
  insert.bind(17, now);
  insert.bind(18, now);
  insert.exec();
  // Must directly follow the insert, as a later insert on the connection would change the id
  // returned.
  return unit.last_insert_id();
}

// An id that matches no row updates nothing and raises no error. The contact passed in is not
// changed, so its updated_at keeps the old value until it is loaded again.
void save_contact(db::UnitOfWork& unit, const Contact& contact) {
  SQLite::Statement update(unit.connection(),
                           "UPDATE contacts SET type = ?, name = ?, company_name = ?, email = ?, phone = ?, "
                           "address_line1 = ?, address_line2 = ?, city = ?, postcode = ?, country = ?, "
                           "ird_number = ?, gst_number = ?, payment_terms_days = ?, default_account_code = ?, "
                           "notes = ?, is_active = ?, updated_at = ? WHERE id = ?");
  bind_columns(update, contact);
  // Here index 17 is updated_at and 18 the id of the WHERE clause, unlike in insert_contact, where
  // both are time stamps.
  update.bind(17, clock::utc_now_text());
  update.bind(18, static_cast<int64_t>(contact.id));
  update.exec();
}

}  // namespace quorva::models
