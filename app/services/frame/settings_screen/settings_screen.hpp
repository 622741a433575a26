#pragma once
// The owner's settings screen: its tabs, and the checks and writes behind each tab's form.
// Every refusal is a SettingsRefused naming the tab to return to, thrown before anything of
// that form is written (a role's new password is the one exception, see save_role). Nothing
// here sees HTTP: the routes read the form and hand over plain values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.hpp"
#include "core/user_error.hpp"
#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::settings_screen {

struct Tab {
  std::string_view key;
  std::string_view label;
};

// The tabs in the order shown. One row per tab: a tab that arrives later is one more row here,
// its template part and its routes.
const std::vector<Tab>& tabs();

// The tab a `tab` query value names, or "business" for anything not in the table.
std::string chosen_tab(std::string_view requested);

// A refused form: the message for the user and the tab it came from.
struct SettingsRefused : UserError {
  SettingsRefused(std::string tab, const std::string& message) : UserError(message), tab(std::move(tab)) {}
  std::string location() const override { return "/settings?tab=" + tab; }
  std::string tab;
};

// Whether a form's switch is on: "true", "on" or "yes" (exactly, as the forms send them).
bool switched_on(std::string_view value);

struct BusinessDetails {
  std::string company_name, company_nzbn, company_address, company_email, company_phone, company_gst_number;
  std::string business_type = "services";
};

// Stores the six company fields trimmed and the business type as sent, in one commit.
void save_business(db::UnitOfWork& unit, const BusinessDetails& details);

struct TaxDetails {
  std::string gst_registered = "false";
  std::string gst_registered_from;
  std::string gst_filing_frequency = "2-monthly";
  std::string gst_accounting_basis = "invoice";
  double balance_month = 3;  // the forms' numbers as read; their whole parts count
  double balance_day = 31;
};

// Checks the balance date (month 1 to 12; a day of that month in a leap year, so 29 February
// is allowed) and the registration date (empty or an ISO date), then stores the GST settings
// and the balance date in one commit.
void save_tax(db::UnitOfWork& unit, const TaxDetails& details);

struct InvoicingDetails {
  std::string invoice_prefix = "INV";
  double invoice_due_days = 14;
  std::string invoice_payment_terms;
  std::string invoice_footer;
};

// Checks the due days (0 to 365), then stores the prefix (trimmed, "INV" when empty, in capitals,
// at most 10 characters), the due days, and the terms and footer (trimmed, at most 300
// characters each) in one commit.
void save_invoicing(db::UnitOfWork& unit, const InvoicingDetails& details);

// Sets the owner's password and switches password protection on. Refuses two new passwords that
// differ, a weak password, and (while protection is on) a current password that does not check.
// The change ends every session, the owner's own included: the caller hands out a new cookie.
void set_owner_password(db::UnitOfWork& unit, const std::string& current, const std::string& new_password,
                        const std::string& confirm);

// Clears the owner's password and switches protection off, once `current` checks.
void remove_owner_password(db::UnitOfWork& unit, const std::string& current);

struct RoleChange {
  std::string role;  // manager, accountant or auditor
  bool access = false;
  std::string password;  // blank: keep the one stored
  bool remove = false;
};

// Saves a role's sign-in and returns the success message: removal clears its password and
// switches it off; otherwise a new password (checked) is stored at once, then the access switch,
// which needs a password for the role and one for the owner (switching on also turns password
// protection on). A password stored before the access switch is refused stays stored.
// Refuses a role other than the three with "That is not a role Quorva knows.".
std::string save_role(db::UnitOfWork& unit, const RoleChange& change);

// The manual backup: the message and its level ("success" or "error"). A backup that could not
// be taken is logged; the message says what to do.
struct BackupOutcome {
  std::string message;
  std::string level;
};
BackupOutcome take_backup(db::ConnectionPool& pool, db::UnitOfWork& unit, const Locations& locations);

}  // namespace quorva::settings_screen
