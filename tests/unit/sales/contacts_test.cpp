// What a contact shows: its display name, type label, sides and address lines.

#include <gtest/gtest.h>

#include "models/sales/contact.hpp"

namespace quorva {
namespace {

using models::Contact;

TEST(ContactDisplay, NameTypeAndAddress) {
  struct Case {
    const char* name;
    const char* company;
    const char* type;
    const char* line1;
    const char* line2;
    const char* city;
    const char* postcode;
    const char* display;
    const char* label;
    bool customer;
    bool supplier;
    std::vector<std::string> address;
  };
  const std::vector<Case> cases = {
      {"Aroha Ngata",
       "Kōwhai Design",
       "CUSTOMER",
       "1 Queen St",
       "",
       "Auckland",
       "1010",
       "Aroha Ngata (Kōwhai Design)",
       "Customer",
       true,
       false,
       {"1 Queen St", "Auckland 1010"}},
      {"Kōwhai Design",
       "Kōwhai Design",
       "SUPPLIER",
       " ",
       "Level 2",
       "",
       "6011",
       "Kōwhai Design",
       "Supplier",
       false,
       true,
       {"Level 2", "6011"}},
      {"Sam", "", "BOTH", "", "", "Nelson", "", "Sam", "Customer & supplier", true, true, {"Nelson"}},
      {"Old", "", "VENDOR", "", "", "", "", "Old", "VENDOR", false, false, {}},
  };
  for (const Case& item : cases) {
    Contact contact;
    contact.name = item.name;
    contact.company_name = item.company;
    contact.type = item.type;
    contact.address_line1 = item.line1;
    contact.address_line2 = item.line2;
    contact.city = item.city;
    contact.postcode = item.postcode;
    EXPECT_EQ(item.display, contact.display_name()) << item.name;
    EXPECT_EQ(item.label, contact.type_label()) << item.name;
    EXPECT_EQ(item.customer, contact.is_customer()) << item.name;
    EXPECT_EQ(item.supplier, contact.is_supplier()) << item.name;
    EXPECT_EQ(item.address, contact.address_lines()) << item.name;
  }
}

}  // namespace
}  // namespace quorva
