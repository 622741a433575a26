#include "services/books/recurring/recurring.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/sales/contact.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/money/money.hpp"
#include "services/books/transactions/transactions.hpp"

namespace quorva::recurring {

using nlohmann::json;

namespace {

const std::vector<Choice> kind_choices = {{"PURCHASE", "Expense paid from the bank"},
                                          {"BILL", "Bill to pay later"},
                                          {"SALE", "Money received"},
                                          {"INVOICE", "Invoice a customer"}};

const std::vector<Choice> frequency_choices = {{"WEEKLY", "Every week"},
                                               {"FORTNIGHTLY", "Every two weeks"},
                                               {"MONTHLY", "Every month"},
                                               {"QUARTERLY", "Every three months"},
                                               {"ANNUAL", "Once a year"}};

bool is_one_of(const std::vector<Choice>& choices, std::string_view key) {
  for (const Choice& choice : choices) {
    if (choice.key == key) return true;
  }
  return false;
}

std::string label_in(const std::vector<Choice>& choices, std::string_view key) {
  for (const Choice& choice : choices) {
    if (choice.key == key) return std::string(choice.label);
  }
  return std::string(key);
}

// `months` later, the day kept and cut to the length of the target month.
clock::Date months_later(clock::Date date, int months) {
  const std::chrono::year_month target =
      std::chrono::year_month(date.year(), date.month()) + std::chrono::months(months);
  const std::chrono::day last =
      std::chrono::year_month_day_last(target.year(), std::chrono::month_day_last(target.month())).day();
  return clock::Date(target.year(), target.month(), date.day() > last ? last : date.day());
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

json choice_records(const std::vector<Choice>& choices) {
  json records = json::array();
  for (const Choice& choice : choices) records.push_back({{"value", choice.key}, {"label", choice.label}});
  return records;
}

constexpr const char* back_to_form = "/recurring/new";

}  // namespace

const Decimal largest_amount = transactions::largest_amount;

const std::vector<Choice>& kinds() { return kind_choices; }
const std::vector<Choice>& frequencies() { return frequency_choices; }
std::string kind_label(std::string_view key) { return label_in(kind_choices, key); }
std::string frequency_label(std::string_view key) { return label_in(frequency_choices, key); }

clock::Date move_on(clock::Date date, std::string_view frequency) {
  if (frequency == "WEEKLY") return clock::add_days(date, 7);
  if (frequency == "FORTNIGHTLY") return clock::add_days(date, 14);
  if (frequency == "QUARTERLY") return months_later(date, 3);
  if (frequency == "ANNUAL") return months_later(date, 12);
  return months_later(date, 1);
}

TransactionTemplate create_item(db::UnitOfWork& unit, const ItemForm& form, clock::Date today) {
  const std::string debit = text::trim(form.debit_account);
  const std::string credit = text::trim(form.credit_account);
  std::vector<std::string> missing;
  for (const std::string& code : {debit, credit}) {
    const bool listed = std::find(missing.begin(), missing.end(), code) != missing.end();
    if (!listed && !accounts::find_account(unit, code)) missing.push_back(code);
  }
  if (!missing.empty()) {
    std::string names;
    for (const std::string& code : missing) names += (names.empty() ? "" : ", ") + code;
    throw RecurringError("There is no account called " + names +
                             ". Choose an account from the list - it may have been archived since this page was "
                             "opened.",
                         back_to_form);
  }
  // Rounded first: an amount that rounds to nothing would record lines of nothing.
  const Decimal amount = money::money(form.amount);
  if (amount <= money::ZERO) throw RecurringError("Enter the amount to repeat as a positive number.", back_to_form);
  if (amount > largest_amount) throw RecurringError("Enter an amount below $1,000,000,000.", back_to_form);

  TransactionTemplate item;
  const std::string contact = text::trim(form.contact_id);
  if (all_digits(contact)) {
    long long id = 0;
    if (!text::parse_whole_number(contact, id) || !models::load_contact(unit, id)) {
      throw RecurringError("Choose a contact that exists.", back_to_form);
    }
    item.contact_id = id;
  }
  item.name = text::cut_utf8(text::trim(form.name), 200);
  item.description = text::cut_utf8(text::trim(form.description), 500);
  item.template_type = is_one_of(kind_choices, form.template_type) ? form.template_type : "PURCHASE";
  item.frequency = is_one_of(frequency_choices, form.frequency) ? form.frequency : "MONTHLY";
  item.next_date = clock::parse_iso_date(form.next_date).value_or(today);
  item.amount = money::amount(amount);
  item.is_gst_inclusive = form.gst_treatment == "inclusive";
  item.debit_account = debit;
  item.credit_account = credit;
  item.id = models::insert_transaction_template(unit, item);
  unit.commit();
  return item;
}

std::vector<ledger::LineInput> entry_lines(db::UnitOfWork& unit, const TransactionTemplate& item, bool gst_registered) {
  const bool purchase = item.template_type == "PURCHASE" || item.template_type == "BILL";
  const bool sale = item.template_type == "SALE" || item.template_type == "INVOICE";
  const std::string& deciding = sale ? item.credit_account : item.debit_account;
  const std::optional<accounts::Account> account = accounts::find_account(unit, deciding);
  const std::string account_code = account ? account->gst_code : "GST";
  const bool gst_applies = gst_registered && account_code == "GST";
  const std::string tax_code = gst_registered ? account_code : "EXEMPT";

  const Decimal amount = money::money(item.amount);
  money::GstSplit split{amount, money::ZERO, amount};
  if (gst_applies) split = money::split_gst(amount, item.is_gst_inclusive);

  const std::string gst_description = "GST on " + item.name;
  std::vector<ledger::LineInput> lines;
  if (purchase) {
    lines.push_back({.account_code = item.debit_account,
                     .debit = split.net,
                     .description = item.description,
                     .contact_id = item.contact_id,
                     .tax_code = tax_code});
    if (split.gst != money::ZERO) {
      lines.push_back({.account_code = std::string(models::FixedAccount::gst_paid),
                       .debit = split.gst,
                       .description = gst_description,
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
    lines.push_back({.account_code = item.credit_account,
                     .credit = split.total,
                     .description = item.description,
                     .contact_id = item.contact_id,
                     .tax_code = tax_code});
  } else if (sale) {
    lines.push_back({.account_code = item.debit_account,
                     .debit = split.total,
                     .description = item.description,
                     .contact_id = item.contact_id,
                     .tax_code = tax_code});
    if (split.gst != money::ZERO) {
      lines.push_back({.account_code = std::string(models::FixedAccount::gst_collected),
                       .credit = split.gst,
                       .description = gst_description,
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
    lines.push_back({.account_code = item.credit_account,
                     .credit = split.net,
                     .description = item.description,
                     .tax_code = tax_code});
  } else {
    // A kind this version does not know (a hand-edited row): the amount from one account to the other.
    lines.push_back({.account_code = item.debit_account,
                     .debit = amount,
                     .description = item.description,
                     .contact_id = item.contact_id,
                     .tax_code = tax_code});
    lines.push_back({.account_code = item.credit_account,
                     .credit = amount,
                     .description = item.description,
                     .contact_id = item.contact_id,
                     .tax_code = tax_code});
  }
  return lines;
}

models::JournalEntry record_item(db::UnitOfWork& unit, TransactionTemplate& item, std::string_view user_name) {
  if (!item.is_active)
    throw RecurringError(item.name + " is stopped. Start it again before recording it.", "/recurring");
  const clock::Date date = item.next_date;
  const std::vector<ledger::LineInput> lines = entry_lines(unit, item, settings::is_gst_registered(unit));
  models::JournalEntry entry =
      ledger::post_entry(unit, date, item.description.empty() ? item.name : item.description, item.name,
                         models::EntryType::RECURRING, lines, user_name, /*commit=*/false);
  item.last_generated_date = date;
  // One occurrence per recording: an item months behind is recorded once per click, each on its
  // own due date, and may still be due afterwards.
  do {
    item.next_date = move_on(item.next_date, item.frequency);
  } while (clock::days_since_epoch(item.next_date) <= clock::days_since_epoch(date));
  models::save_transaction_template_state(unit, item);
  unit.commit();
  return entry;
}

bool toggle_item(db::UnitOfWork& unit, TransactionTemplate& item) {
  item.is_active = !item.is_active;
  models::save_transaction_template_state(unit, item);
  unit.commit();
  return item.is_active;
}

void delete_item(db::UnitOfWork& unit, const TransactionTemplate& item) {
  models::delete_transaction_template(unit, item.id);
  unit.commit();
}

bool is_due(const TransactionTemplate& item, clock::Date today) {
  return item.is_active && clock::days_since_epoch(item.next_date) <= clock::days_since_epoch(today);
}

json item_record(const TransactionTemplate& item, clock::Date today, const std::string& contact_name) {
  return json{{"id", item.id},
              {"name", item.name},
              {"description", item.description},
              {"template_type", item.template_type},
              {"frequency", item.frequency},
              {"next_date", clock::format_iso(item.next_date)},
              {"amount", item.amount},
              {"is_gst_inclusive", item.is_gst_inclusive},
              {"debit_account", item.debit_account},
              {"credit_account", item.credit_account},
              {"contact_id", item.contact_id ? json(*item.contact_id) : json(nullptr)},
              {"last_generated_date",
               item.last_generated_date ? json(clock::format_iso(*item.last_generated_date)) : json(nullptr)},
              {"is_active", item.is_active},
              {"created_at", item.created_at},
              {"kind_label", kind_label(item.template_type)},
              {"frequency_label", frequency_label(item.frequency)},
              {"is_due", is_due(item, today)},
              {"contact_name", contact_name}};
}

json kind_records() { return choice_records(kind_choices); }
json frequency_records() { return choice_records(frequency_choices); }

}  // namespace quorva::recurring
