#pragma once
// Payment reminders: the letter the business sends about an unpaid invoice, written from the
// figures in the books (never by a model). Its tone steps up with lateness: a note before the
// due date, a friendly reminder, a second reminder, a final notice. Nothing is sent: the user
// copies the letter into their own e-mail.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"
#include "models/sales/invoice.hpp"

namespace quorva::reminders {

struct Reminder {
  std::string subject;
  std::string body;     // lines joined by line feeds
  std::string heading;  // "Final notice", "Second reminder", "Friendly reminder", "Before it is due"
  std::string stage;    // final, firm, nudge, early
  long days_overdue = 0;
  Decimal amount;           // the balance due
  std::string amount_text;  // the balance as money text
  clock::Date due_date{};
  std::string to_email;
  std::string to_name;
  bool is_bill = false;
  std::string business;
};

// Names and an address that replace the stored ones; nothing keeps the stored one.
struct Overrides {
  std::optional<std::string> business;
  std::optional<std::string> contact_name;
  std::optional<std::string> contact_email;
};

// The stage for a number of days overdue: 29 and more final, 8 firm, 1 nudge, else early.
std::string stage_for(long days_overdue);

// The payment instructions of the letter: the lines of `payment_terms` then `footer`, trimmed,
// that contain (in lower case) bank, account, pay, transfer, deposit, invoice number or
// reference, each once, at most six.
std::vector<std::string> payment_instructions(const std::string& payment_terms, const std::string& footer);

// The letter for the document as of `today`. Business: the override, else the company name
// setting, else "your business"; addressee: the override, else the contact's display name, else
// "there"; e-mail likewise, else empty. Days overdue are the document's (0 unless it is overdue).
Reminder reminder(db::UnitOfWork& unit, const models::Invoice& invoice, clock::Date today,
                  const Overrides& overrides = {});

// The reminder as a template sees it: every field, amount a number, due_date ISO text, and
// `lines` (the body split at line feeds).
nlohmann::json reminder_record(const Reminder& reminder);

}  // namespace quorva::reminders
