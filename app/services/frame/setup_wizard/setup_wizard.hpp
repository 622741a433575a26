#pragma once
// The first-run wizard: four short steps (business, tax, invoicing, finish) whose answers
// become settings. Nothing here checks a balance date or due days: the settings screen does,
// and every reader of those settings tolerates any value.

#include <string>
#include <string_view>
#include <vector>

#include "db/unit_of_work.hpp"

namespace quorva::setup_wizard {

struct BusinessType {
  std::string_view key;
  std::string_view label;
  std::string_view description;
};

// The kinds of business the first step offers, in the order shown.
const std::vector<BusinessType>& business_types();

inline constexpr int first_step = 1;
inline constexpr int last_step = 4;

// The step a `step` query value asks for, read as a whole number and held within 1 to 4;
// 1 when empty or unreadable.
int clamp_step(std::string_view value);

struct BusinessAnswers {
  std::string company_name;
  std::string business_type = "services";
  std::string company_nzbn;
  std::string company_address;
  std::string company_email;
  std::string company_phone;
};

// Stores the business details (text trimmed, the business type as given) in one commit.
void save_business(db::UnitOfWork& unit, const BusinessAnswers& answers);

struct TaxAnswers {
  std::string gst_registered = "false";  // "true", "on" or "yes" mean registered
  std::string gst_filing_frequency = "2-monthly";
  std::string gst_accounting_basis = "invoice";
  std::string balance_month = "3";
  std::string balance_day = "31";
};

// Stores GST registration as "true" or "false", the filing frequency, the accounting basis and
// the balance date (as sent) in one commit.
void save_tax(db::UnitOfWork& unit, const TaxAnswers& answers);

// The prefix trimmed and in capitals, "INV" when that leaves nothing.
std::string normalised_prefix(std::string_view prefix);

// Stores the invoice prefix (normalised_prefix) and the due days (the whole part of the number,
// held within the range a whole number can store) in one commit.
void save_invoicing(db::UnitOfWork& unit, std::string_view prefix, double due_days);

// Marks setup complete and commits.
void finish(db::UnitOfWork& unit);

}  // namespace quorva::setup_wizard
