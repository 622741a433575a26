#include "services/sales/reminders/reminders.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/sales/contact.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"
#include "services/sales/invoices/invoices.hpp"

namespace quorva::reminders {

namespace {

constexpr std::array<std::string_view, 7> payment_words = {"bank",    "account",        "pay",      "transfer",
                                                           "deposit", "invoice number", "reference"};

constexpr std::size_t most_instructions = 6;

std::string heading_for(const std::string& stage) {
  if (stage == "final") return "Final notice";
  if (stage == "firm") return "Second reminder";
  if (stage == "nudge") return "Friendly reminder";
  return "Before it is due";
}

std::string date_text(clock::Date date, std::string_view pattern) {
  return clock::format_pattern(clock::DateTime{date}, pattern);
}

}  // namespace

std::string stage_for(long days_overdue) {
  if (days_overdue >= 29) return "final";
  if (days_overdue >= 8) return "firm";
  if (days_overdue >= 1) return "nudge";
  return "early";
}

std::vector<std::string> payment_instructions(const std::string& payment_terms, const std::string& footer) {
  std::vector<std::string> kept;
  for (const std::string* source : {&payment_terms, &footer}) {
    for (const std::string& raw : text::split(*source, '\n')) {
      const std::string line = text::trim(raw);
      if (line.empty() || std::find(kept.begin(), kept.end(), line) != kept.end()) continue;
      const std::string lower = text::to_lower(line);
      const bool about_paying = std::any_of(payment_words.begin(), payment_words.end(), [&](std::string_view word) {
        return lower.find(word) != std::string::npos;
      });
      if (!about_paying) continue;
      kept.push_back(line);
      if (kept.size() == most_instructions) return kept;
    }
  }
  return kept;
}

Reminder reminder(db::UnitOfWork& unit, const models::Invoice& invoice, clock::Date today, const Overrides& overrides) {
  Reminder letter;
  const std::optional<models::Contact> contact = models::load_contact(unit, invoice.contact_id);
  const std::string company = settings::get(unit, settings::SettingKey::company_name);
  letter.business = overrides.business ? *overrides.business : !company.empty() ? company : "your business";
  const std::string display = contact ? contact->display_name() : "";
  letter.to_name = overrides.contact_name ? *overrides.contact_name : !display.empty() ? display : "there";
  letter.to_email = overrides.contact_email ? *overrides.contact_email : contact ? contact->email : "";
  letter.is_bill = invoice.kind == models::DocumentKind::BILL;
  letter.due_date = invoice.due_date;

  const long days_to_due = clock::days_since_epoch(invoice.due_date) - clock::days_since_epoch(today);
  letter.days_overdue = days_to_due >= 0 ? 0 : invoices::days_overdue(invoice, today);
  letter.stage = stage_for(letter.days_overdue);
  letter.heading = heading_for(letter.stage);

  const Decimal total = money::money(invoice.total);
  const Decimal paid = money::money(invoice.amount_paid);
  letter.amount = invoices::balance_due(invoice);
  letter.amount_text = money::format_money(letter.amount);
  const bool part_paid = paid > money::ZERO && letter.amount > money::ZERO && letter.amount < total;

  const std::string& number = invoice.invoice_number;
  const std::string& owing = letter.amount_text;
  const std::string days = std::to_string(letter.days_overdue);
  const std::string due_short = date_text(invoice.due_date, "%d %b %Y");
  const std::string due_long = date_text(invoice.due_date, "%d %B %Y");

  if (letter.stage == "early") letter.subject = "Upcoming: " + number + ", due " + due_short;
  if (letter.stage == "nudge") letter.subject = "Reminder: " + number + " - " + owing;
  if (letter.stage == "firm") letter.subject = "Second reminder: " + number + " is " + days + " days overdue";
  if (letter.stage == "final") letter.subject = "Final notice: " + number + " is " + days + " days overdue";

  std::vector<std::string> lines = {"Kia ora " + letter.to_name + ",", ""};
  if (letter.stage == "early") {
    lines.push_back("A quick note that " + number + " for " + owing + " is due on " + due_long + ", which is " +
                    wording::count_of(static_cast<long long>(days_to_due), "day") + " away.");
    lines.push_back("");
    lines.push_back("No action needed yet - this is just so it does not arrive as a surprise.");
  } else if (letter.stage == "nudge") {
    lines.push_back(number + " for " + owing + " was due on " + due_long + " and I have no payment recorded yet.");
    lines.push_back("");
    lines.push_back("It may well have crossed with this note. Could you let me know when it will be paid?");
  } else if (letter.stage == "firm") {
    lines.push_back(number + " for " + owing + " was due on " + due_long + ", so it is now " + days + " days overdue.");
    lines.push_back("");
    lines.push_back(
        "Could you tell me the date you expect to pay it? If something is holding it up, say so and we can work out "
        "a payment plan.");
  } else {
    lines.push_back(number + " for " + owing + " was due on " + due_long + " and is now " + days + " days overdue.");
    lines.push_back("");
    lines.push_back(
        "I need to settle this. Please pay in full, or reply today with a payment date or a plan we can both keep "
        "to.");
  }
  if (part_paid) {
    lines.push_back("");
    lines.push_back("You have already paid " + money::format_money(paid) +
                    ", which is recorded. The amount outstanding is " + owing + ".");
  }
  const std::vector<std::string> instructions =
      payment_instructions(settings::get(unit, settings::SettingKey::invoice_payment_terms),
                           settings::get(unit, settings::SettingKey::invoice_footer));
  if (!instructions.empty()) {
    lines.push_back("");
    lines.push_back("Payment terms on your invoices:");
    for (const std::string& instruction : instructions) lines.push_back("  " + instruction);
  }
  lines.push_back("");
  lines.push_back(
      "If this has already been paid, please ignore this note - or reply and tell me, so I can check the payment "
      "against my records.");
  lines.push_back("");
  lines.push_back("Ngā mihi");
  lines.push_back(letter.business);

  for (std::size_t i = 0; i < lines.size(); ++i) letter.body += (i == 0 ? "" : "\n") + lines[i];
  return letter;
}

nlohmann::json reminder_record(const Reminder& letter) {
  return nlohmann::json{{"subject", letter.subject},
                        {"body", letter.body},
                        {"lines", text::split(letter.body, '\n')},
                        {"heading", letter.heading},
                        {"stage", letter.stage},
                        {"days_overdue", letter.days_overdue},
                        {"amount", money::amount(letter.amount)},
                        {"amount_text", letter.amount_text},
                        {"due_date", clock::format_iso(letter.due_date)},
                        {"to_email", letter.to_email},
                        {"to_name", letter.to_name},
                        {"is_bill", letter.is_bill},
                        {"business", letter.business}};
}

}  // namespace quorva::reminders
