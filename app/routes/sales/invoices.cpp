// The invoice and bill screens: one set of screens for both directions, invoices under
// /invoices and bills under /bills, every document viewed and acted on under /invoices/{id}.
// These routes read the form, call services/invoices and say what happened in a flash.
//
// Every route that can change money (create, update, post, payment, void, reverse) takes the
// write lock as its first statement, before the form or the books are read, so two tabs or a
// double click cannot interleave a balance check with another payment or a number with another save.

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/pdf/pdf.hpp"
#include "services/sales/contacts/contacts.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/sales/reminders/reminders.hpp"
#include "services/sales/timesheets/timesheets.hpp"
#include "web/application.hpp"
#include "web/forms.hpp"
#include "web/guard.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using invoices::Invoice;
using models::DocumentKind;
using nlohmann::json;
using web::RequestContext;

namespace {

std::string base_of(DocumentKind kind) { return kind == DocumentKind::BILL ? "/bills" : "/invoices"; }

std::string document_path(long long id, std::string_view action = "") {
  std::string path = "/invoices/" + std::to_string(id);
  if (!action.empty()) path += "/" + std::string(action);
  return path;
}

// The document in the address; one that does not exist is the 404 page.
Invoice document_in_address(RequestContext& context) {
  std::optional<Invoice> invoice = invoices::find_invoice(context.unit(), context.request.path_id("id"));
  if (!invoice) throw web::HttpError(404, "That document does not exist");
  return *invoice;
}

// The name journal entries record as their author.
std::string user_of(const web::Request& request) { return request.username.empty() ? "owner" : request.username; }

// A whole-number field; empty, 0 or anything that is not a whole number (only a hand-made
// request sends one) counts as none.
std::optional<long long> whole_number(const std::string& value) {
  long long number = 0;
  if (!text::parse_whole_number(text::trim(value), number) || number <= 0) return std::nullopt;
  return number;
}

const char* not_editable_when_posted =
    "This document is in the ledger, so it can no longer be edited. Void it and create a new one.";
const char* not_editable_when_void = "This document is void, so it can no longer be edited. Create a new one instead.";

// ---- The form --------------------------------------------------------------------------------

json account_choices(db::UnitOfWork& unit, bool for_bills) {
  std::vector<accounts::AccountType> types = {accounts::AccountType::REVENUE};
  if (for_bills) types = {accounts::AccountType::EXPENSE, accounts::AccountType::ASSET};
  json records = json::array();
  for (const accounts::Account& account : accounts::active_accounts_of_types(unit, types)) {
    records.push_back(accounts::account_record(account));
  }
  return records;
}

std::string default_account_for(DocumentKind kind) {
  return kind == DocumentKind::BILL ? "6-9000" : std::string(models::FixedAccount::sales);
}

// A stored quantity or price as the form's text field shows it: "2", "2.5", "120.50".
std::string field_text(const Decimal& value, bool keep_cents) {
  std::string text = money::money(value).to_string();
  if (keep_cents) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

json prefill_line(std::string description, const Decimal& quantity, const Decimal& unit_price, std::string account) {
  return json{{"description", std::move(description)},
              {"quantity", field_text(quantity, false)},
              {"unit_price", field_text(unit_price, true)},
              {"account_code", std::move(account)}};
}

// What the edit form starts from. A GST-inclusive draft shows the prices as they were typed
// (GST included), so saving the form unchanged gives back every stored amount instead of
// converting the stored GST-exclusive prices a second time.
json prefill_from(const Invoice& invoice, const std::string& default_account) {
  json lines = json::array();
  bool inclusive = invoice.gst_inclusive;
  std::optional<std::vector<invoices::TypedLine>> typed;
  if (inclusive) typed = invoices::inclusive_prices_as_typed(invoice);
  if (typed) {
    for (const invoices::TypedLine& line : *typed) {
      lines.push_back(prefill_line(line.description, line.quantity, line.unit_price,
                                   line.account_code.empty() ? default_account : line.account_code));
    }
  } else {
    inclusive = false;  // the typed prices cannot be recovered: offer the stored ones as they are
    for (const models::InvoiceLine& line : invoice.lines) {
      lines.push_back(prefill_line(line.description, money::to_decimal(line.quantity),
                                   money::to_decimal(line.unit_price),
                                   line.account_code.empty() ? default_account : line.account_code));
    }
  }
  const std::string first_account = !invoice.lines.empty() && !invoice.lines.front().account_code.empty()
                                        ? invoice.lines.front().account_code
                                        : default_account;
  const std::string date = clock::format_iso(invoice.date);
  const std::string due_date = clock::format_iso(invoice.due_date);
  return json{{"contact_id", invoice.contact_id},
              {"gst_inclusive", inclusive},
              {"lines", std::move(lines)},
              {"notes", invoice.notes},
              {"reference", invoice.reference},
              {"account_code", first_account},
              {"date", date},
              {"due_date", due_date},
              {"date_shown", date},
              {"due_date_shown", due_date}};
}

// ---- What was typed ---------------------------------------------------------------------------

// Document forms as they were typed, kept in memory under their form token for a while: a form
// refused by a check, or left to add a new contact, comes back with everything the user typed.
// Nothing here is in the books; a restart forgets it.
class KeptForms {
 public:
  // Keeps `prefill` (the template's prefill shape) for the form page `page` under `token`.
  void keep(const std::string& token, const std::string& page, json prefill) {
    std::lock_guard<std::mutex> hold(mutex_);
    forget_old();
    kept_[token] = Kept{page, std::move(prefill), Clock::now()};
    while (kept_.size() > most_kept) {
      auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.second.kept_at < b.second.kept_at; });
      kept_.erase(oldest);
    }
  }

  // What was kept under `token` for the form page `page`; nothing when there is none (or it was
  // kept for another form).
  std::optional<json> find(const std::string& token, const std::string& page) {
    std::lock_guard<std::mutex> hold(mutex_);
    forget_old();
    auto found = kept_.find(token);
    if (found == kept_.end() || found->second.page != page) return std::nullopt;
    return found->second.prefill;
  }

  void forget(const std::string& token) {
    std::lock_guard<std::mutex> hold(mutex_);
    kept_.erase(token);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    std::string page;
    json prefill;
    Clock::time_point kept_at;
  };
  static constexpr std::size_t most_kept = 64;
  static constexpr std::chrono::hours kept_for{12};

  void forget_old() {
    const Clock::time_point now = Clock::now();
    std::erase_if(kept_, [&](const auto& item) { return now - item.second.kept_at > kept_for; });
  }

  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
};

KeptForms& kept_forms() {
  static KeptForms forms;
  return forms;
}

// The form token of the page in the address (?draft=), when it has that shape.
std::string draft_in_address(const web::Request& request) {
  const std::string token = request.query_value("draft");
  return invoices::is_form_token(token) ? token : std::string();
}

// The form page a document form comes back to: "{base}/new", or "/invoices/{id}/edit".
std::string form_page(DocumentKind kind, const std::optional<Invoice>& invoice) {
  return invoice ? document_path(invoice->id, "edit") : base_of(kind) + "/new";
}

web::Response render_form(RequestContext& context, DocumentKind kind, const std::optional<Invoice>& invoice) {
  db::UnitOfWork& unit = context.unit();
  const bool for_bills = kind == DocumentKind::BILL;
  const clock::Date today = clock::today();
  const std::string default_account = default_account_for(kind);

  const long long due_days = settings::invoice_due_days(unit);
  const clock::Date due_default = invoice ? invoice->due_date : clock::add_days(today, due_days);
  std::vector<contacts::Contact> offered = contacts::contacts_for_documents(unit, for_bills);
  // A form coming back (from a refusal or from adding a contact) shows what was typed in it, and
  // keeps its token; a new form gets a token of its own.
  std::string form_token = draft_in_address(context.request);
  std::optional<json> kept;
  if (!form_token.empty()) kept = kept_forms().find(form_token, form_page(kind, invoice));
  if (!kept) form_token = invoices::new_form_token();
  const std::string today_text = clock::format_iso(today);
  const std::string due_text = clock::format_iso(due_default);
  json prefill = kept      ? *kept
                 : invoice ? prefill_from(*invoice, default_account)
                           : json{{"contact_id", nullptr},    {"gst_inclusive", false},
                                  {"lines", json::array()},   {"notes", ""},
                                  {"reference", ""},          {"account_code", default_account},
                                  {"date", today_text},       {"due_date", due_text},
                                  {"date_shown", today_text}, {"due_date_shown", due_text}};
  // An approved timesheet named in the address fills a new invoice with its hours; a form coming
  // back keeps the timesheet it was opened for.
  json from_timesheet = kept && kept->contains("from_timesheet") ? (*kept)["from_timesheet"] : json(nullptr);
  if (!kept && !invoice && kind == DocumentKind::INVOICE) {
    if (auto sheet_id = whole_number(context.request.query_value("from_timesheet"))) {
      if (auto sheet = timesheets::invoice_prefill(unit, *sheet_id)) {
        prefill["contact_id"] = sheet->contact_id;
        prefill["lines"] =
            json::array({prefill_line(sheet->description, sheet->quantity, sheet->unit_price, default_account)});
        prefill["notes"] = sheet->notes;
        from_timesheet = *sheet_id;
        if (auto contact = contacts::find_contact(unit, sheet->contact_id)) {
          const bool listed = std::any_of(offered.begin(), offered.end(),
                                          [&](const contacts::Contact& item) { return item.id == contact->id; });
          if (!listed) offered.push_back(*contact);
        }
      }
    }
  }
  // A contact handed back by the contact form (or named in the address) is chosen, and offered
  // even when archived or of the other type.
  if (auto chosen = whole_number(context.request.query_value("contact_id"))) {
    if (std::optional<contacts::Contact> contact = contacts::find_contact(unit, *chosen)) {
      prefill["contact_id"] = contact->id;
      const bool listed = std::any_of(offered.begin(), offered.end(),
                                      [&](const contacts::Contact& item) { return item.id == contact->id; });
      if (!listed) offered.push_back(*contact);
    }
  }
  json contact_records = json::array();
  for (const contacts::Contact& contact : offered) contact_records.push_back(contacts::contact_record(contact));

  json values = {
      {"kind", std::string(models::document_kind_name(kind))},
      {"base", base_of(kind)},
      {"invoice", invoice ? invoices::invoice_record(*invoice, contacts::find_contact(unit, invoice->contact_id), today)
                          : json(nullptr)},
      {"contacts", std::move(contact_records)},
      {"accounts", account_choices(unit, for_bills)},
      {"prefill", std::move(prefill)},
      {"today", clock::format_iso(today)},
      {"due_days", due_days},
      {"gst_registered", settings::is_gst_registered(unit)},
      {"next_number", invoice ? invoice->invoice_number
                              : invoices::next_invoice_number(unit, std::nullopt, static_cast<int>(today.year()))},
      {"from_timesheet", std::move(from_timesheet)},
      {"due_default", due_text},
      {"form_token", form_token},
      {"ai", json{{"enabled", false}}}};
  return context.render("invoices/form.html", std::move(values));
}

// ---- Saving --------------------------------------------------------------------------------

// The document form as posted, read but not yet checked.
struct DocumentForm {
  std::optional<long long> contact_id;
  std::vector<invoices::RawLine> lines;
  std::string date;
  std::string due_date;
  bool gst_inclusive = false;
  bool post_now = false;
  std::string notes;
  std::string reference;
  std::string from_timesheet;
  std::string form_token;  // empty when the form sent none of the right shape
  std::string date_shown;  // the dates the form showed when it was opened
  std::string due_date_shown;
  json typed;  // the form as typed, in the template's prefill shape
};

// The lines as typed, for showing again: every line with anything typed in it.
json typed_lines(const web::Request& request) {
  const std::vector<std::string> descriptions = request.form_values("description");
  const std::vector<std::string> quantities = request.form_values("quantity");
  const std::vector<std::string> prices = request.form_values("unit_price");
  const std::size_t count = std::max({descriptions.size(), quantities.size(), prices.size()});
  auto at = [](const std::vector<std::string>& values, std::size_t i) { return i < values.size() ? values[i] : ""; };
  json lines = json::array();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string description = at(descriptions, i), quantity = at(quantities, i), price = at(prices, i);
    if (text::trim(description).empty() && text::trim(quantity).empty() && text::trim(price).empty()) continue;
    lines.push_back(
        {{"description", description}, {"quantity", quantity}, {"unit_price", price}, {"account_code", ""}});
  }
  return lines;
}

// The due date the form asks for. Its script moves the due date with the invoice date until the
// user changes it; without the script, a due date sent back as it was shown while the invoice
// date changed still follows the date, by the days between the two dates the form showed.
// `follows` tells whether it followed.
std::string due_date_asked(const DocumentForm& form, bool* follows = nullptr) {
  if (follows) *follows = false;
  const auto date = clock::parse_iso_date(text::trim(form.date));
  const auto date_shown = clock::parse_iso_date(form.date_shown);
  const auto due_shown = clock::parse_iso_date(form.due_date_shown);
  if (!date || !date_shown || !due_shown) return form.due_date;
  const clock::Date followed =
      clock::add_days(*date, clock::days_since_epoch(*due_shown) - clock::days_since_epoch(*date_shown));
  const std::string typed = text::trim(form.due_date);
  if (typed != form.due_date_shown && typed != clock::format_iso(followed)) return form.due_date;
  if (follows) *follows = true;
  return clock::format_iso(followed);
}

DocumentForm read_document_form(const web::Request& request) {
  DocumentForm form;
  form.contact_id = whole_number(request.form_value("contact_id"));
  const std::vector<std::string> descriptions = request.form_values("description");
  const std::vector<std::string> quantities = request.form_values("quantity");
  const std::vector<std::string> prices = request.form_values("unit_price");
  const std::string account = request.form_value("account_code");
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    invoices::RawLine line;
    line.description = descriptions[i];
    line.quantity = i < quantities.size() ? quantities[i] : "";  // read as 1
    line.unit_price = i < prices.size() ? prices[i] : "";        // read as 0
    line.account_code = account;
    form.lines.push_back(std::move(line));
  }
  form.date = request.form_value("date");
  form.due_date = request.form_value("due_date");
  form.gst_inclusive = request.form_value("gst_inclusive") == "inclusive";
  const std::string post_now = text::to_lower(text::trim(request.form_value("post_now")));
  form.post_now = post_now == "yes" || post_now == "on" || post_now == "true";
  form.notes = text::trim(request.form_value("notes"));
  form.reference = text::trim(request.form_value("reference"));
  form.from_timesheet = text::trim(request.form_value("from_timesheet"));
  const std::string token = text::trim(request.form_value("form_token"));
  if (invoices::is_form_token(token)) form.form_token = token;
  form.date_shown = text::trim(request.form_value("date_shown"));
  form.due_date_shown = text::trim(request.form_value("due_date_shown"));

  bool follows = false;
  const std::string due_date = due_date_asked(form, &follows);
  // Shown again, a following due date goes on following from the dates now in the form.
  form.typed = json{{"contact_id", form.contact_id ? json(*form.contact_id) : json(nullptr)},
                    {"gst_inclusive", form.gst_inclusive},
                    {"lines", typed_lines(request)},
                    {"notes", request.form_value("notes")},
                    {"reference", request.form_value("reference")},
                    {"account_code", account},
                    {"date", form.date},
                    {"due_date", due_date},
                    {"date_shown", follows ? form.date : form.date_shown},
                    {"due_date_shown", follows ? due_date : form.due_date_shown}};
  if (!form.from_timesheet.empty()) form.typed["from_timesheet"] = form.from_timesheet;
  form.due_date = due_date;
  return form;
}

// The page to come back to with what was typed kept: `page` with the form's token in its
// address. A form without a token (only a hand-made request sends one) comes back to `page`.
std::string back_with_typed(const DocumentForm& form, const std::string& page) {
  if (form.form_token.empty()) return page;
  kept_forms().keep(form.form_token, page, form.typed);
  return page + "?draft=" + form.form_token;
}

// A refusal before anything is written: where to send the user and what to tell them.
struct Refusal {
  std::string location;
  std::string message;
};

struct DocumentDates {
  clock::Date date{};
  std::optional<clock::Date> due_date;
};

// The document and due dates, checked in order; `back` is the page to come back to.
std::variant<DocumentDates, Refusal> read_dates(const DocumentForm& form, const std::string& back) {
  DocumentDates dates{clock::today(), std::nullopt};
  if (!text::trim(form.date).empty()) {
    auto parsed = clock::parse_iso_date(form.date);
    if (!parsed) return Refusal{back, "That is not a real invoice date. Check the date and try again."};
    dates.date = *parsed;
  }
  if (!text::trim(form.due_date).empty()) {
    auto parsed = clock::parse_iso_date(form.due_date);
    if (!parsed) return Refusal{back, "That is not a real due date. Check the date and try again."};
    dates.due_date = *parsed;
  }
  if (dates.due_date && clock::days_since_epoch(*dates.due_date) < clock::days_since_epoch(dates.date)) {
    return Refusal{back, "The due date cannot be before the invoice date."};
  }
  return dates;
}

// Runs `work`. When a rule of the books refuses it, the unit is rolled back and the answer
// sends the user to `back` with the reason; otherwise there is no answer yet.
template <class Work>
std::optional<web::Response> unless_refused(RequestContext& context, const std::string& back, Work&& work) {
  std::string reason;
  try {
    work();
    return std::nullopt;
  } catch (const UserError& refused) {
    reason = refused.what();
  }
  context.unit().rollback();
  return RequestContext::redirect(back, reason, "error");
}

bool is_integrity_failure(const SQLite::Exception& failure) {
  return (failure.getErrorCode() & 0xff) == SQLITE_CONSTRAINT;
}

web::Response saved_by_another_click(RequestContext& context, DocumentKind kind) {
  context.unit().rollback();
  return RequestContext::redirect(
      base_of(kind),
      "That document was saved a moment ago by another click. Open it from the list rather than creating it again.",
      "warning");
}

// A form sent again (Back, then save) is led to what it made the first time.
web::Response made_already(const Invoice& invoice) {
  const std::string word = invoice.kind == DocumentKind::BILL ? "Bill " : "Invoice ";
  return RequestContext::redirect(
      document_path(invoice.id),
      word + invoice.invoice_number + " was already saved from this form, so it was not saved a second time.",
      "warning");
}

web::Response create_document(RequestContext& context, DocumentKind kind) {
  write_lock::Guard guard(context.unit());
  const DocumentForm form = read_document_form(context.request);
  if (!form.form_token.empty()) {
    if (std::optional<Invoice> made = invoices::document_made_by_form(context.unit(), form.form_token)) {
      return made_already(*made);
    }
  }
  const std::string back = back_with_typed(form, base_of(kind) + "/new");
  if (!form.contact_id) return RequestContext::redirect(back, "Choose who the document is for.", "error");
  auto dates = read_dates(form, back);
  if (auto* refused = std::get_if<Refusal>(&dates))
    return RequestContext::redirect(refused->location, refused->message, "error");
  // Only an approved timesheet is invoiced, once, and only to its own customer.
  std::optional<timesheets::Timesheet> sheet;
  if (!form.from_timesheet.empty()) {
    auto refused = unless_refused(context, back, [&] {
      sheet = timesheets::timesheet_to_invoice(context.unit(), form.from_timesheet, *form.contact_id);
    });
    if (refused) return *refused;
  }
  const DocumentDates& when = std::get<DocumentDates>(dates);

  invoices::NewDocument document;
  document.contact_id = *form.contact_id;
  document.date = when.date;
  document.due_date = when.due_date;
  document.lines = form.lines;
  document.kind = kind;
  document.gst_inclusive = form.gst_inclusive;
  document.notes = form.notes;
  document.reference = form.reference;
  document.post_now = form.post_now;
  document.username = user_of(context.request);
  document.form_token = form.form_token;
  // The timesheet is marked invoiced in the same transaction as the invoice.
  document.commit = !sheet;
  Invoice invoice;
  try {
    auto refused = unless_refused(context, back, [&] {
      invoice = invoices::create_invoice(context.unit(), document);
      if (sheet) {
        timesheets::mark_invoiced(context.unit(), *sheet, invoice.id);
        context.unit().commit();
      }
    });
    if (refused) return *refused;
  } catch (const SQLite::Exception& failure) {
    if (!is_integrity_failure(failure)) throw;
    return saved_by_another_click(context, kind);
  }
  if (!form.form_token.empty()) kept_forms().forget(form.form_token);
  const std::string word = kind == DocumentKind::BILL ? "Bill " : "Invoice ";
  return RequestContext::redirect(
      document_path(invoice.id),
      word + invoice.invoice_number + " saved." + invoices::invoice_posting_note(invoice, form.post_now));
}

web::Response update_document(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  Invoice invoice = document_in_address(context);
  const std::string here = document_path(invoice.id);
  if (invoices::is_posted(invoice)) return RequestContext::redirect(here, "That document is already posted.", "error");
  if (invoice.status == models::InvoiceStatus::VOID)
    return RequestContext::redirect(here, not_editable_when_void, "error");
  const DocumentForm form = read_document_form(context.request);
  const std::string back = back_with_typed(form, document_path(invoice.id, "edit"));
  // Back to the draft's own form, not a new one: what was typed into the edit stays with it.
  if (!form.contact_id) return RequestContext::redirect(back, "Choose who the document is for.", "error");
  auto dates = read_dates(form, back);
  if (auto* refused = std::get_if<Refusal>(&dates))
    return RequestContext::redirect(refused->location, refused->message, "error");
  const DocumentDates& when = std::get<DocumentDates>(dates);

  invoices::DraftContents contents;
  contents.contact_id = *form.contact_id;
  contents.date = when.date;
  contents.due_date = when.due_date;
  contents.lines = form.lines;
  contents.gst_inclusive = form.gst_inclusive;
  contents.notes = form.notes;
  contents.reference = form.reference;
  try {
    auto refused = unless_refused(context, back, [&] { invoices::replace_draft(context.unit(), invoice, contents); });
    if (refused) return *refused;
  } catch (const SQLite::Exception& failure) {
    if (!is_integrity_failure(failure)) throw;
    return saved_by_another_click(context, invoice.kind);
  }
  if (form.post_now) {
    // The edit is already saved; a refused posting leaves it a draft and says why, on the edit
    // page as it now is.
    const std::string edit_page = document_path(invoice.id, "edit");
    auto refused = unless_refused(context, edit_page,
                                  [&] { invoices::post_invoice(context.unit(), invoice, user_of(context.request)); });
    if (refused) return *refused;
  }
  if (!form.form_token.empty()) kept_forms().forget(form.form_token);
  return RequestContext::redirect(here, invoice.invoice_number + " updated.");
}

// POST {base}/new/contact and /invoices/{id}/edit/contact: the form's "add a new contact"
// button. Keeps what was typed and goes to the contact form, which comes back to this form with
// the new contact chosen.
web::Response add_contact_from_form(RequestContext& context, DocumentKind kind, const std::optional<Invoice>& invoice) {
  DocumentForm form = read_document_form(context.request);
  if (form.form_token.empty()) form.form_token = invoices::new_form_token();
  const std::string back = back_with_typed(form, form_page(kind, invoice));
  const std::string contact_kind = kind == DocumentKind::BILL ? "supplier" : "customer";
  return RequestContext::redirect("/contacts/new?kind=" + contact_kind + "&return_to=" + web::url_encode(back));
}

// ---- The document page and its actions ----------------------------------------------------------

// The document's payments still in the ledger, oldest first: date, amount and entry id.
json payment_records(db::UnitOfWork& unit, const Invoice& invoice) {
  json payments = json::array();
  if (!invoice.journal_entry_id && !invoice.payment_entry_id) return payments;
  for (long long id : models::live_payment_entry_ids(unit, invoice.id)) {
    std::optional<models::JournalEntry> entry = models::load_entry(unit, id);
    if (!entry) continue;
    payments.push_back({{"id", entry->id},
                        {"date", clock::format_iso(entry->date)},
                        {"amount", money::amount(ledger::entry_total(*entry))}});
  }
  return payments;
}

// Runs one money-changing action on the document in the address under the write lock and
// redirects back to the document with its message, or with the refusal as an error.
template <class Action>
web::Response document_action(RequestContext& context, Action action) {
  write_lock::Guard guard(context.unit());
  Invoice invoice = document_in_address(context);
  const std::string here = document_path(invoice.id);
  std::optional<web::Response> answer;
  auto refused = unless_refused(context, here, [&] { answer = action(invoice, here); });
  return refused ? *refused : *answer;
}

// A status the calendar has moved on is written under the write lock, the document read again
// inside it; a page whose status stands writes nothing and waits for no writer.
void refresh_document_status(RequestContext& context, Invoice& invoice, clock::Date today) {
  if (!invoices::status_is_stale(invoice, today)) return;
  write_lock::Guard guard(context.unit());
  invoice = document_in_address(context);
  if (invoices::refresh_status(context.unit(), invoice, today)) context.unit().commit();
}

// The values of print/document.html, after refreshing the status. The print view and the PDF
// use the same values, so the printed and the downloaded copy are the same document.
json print_values(RequestContext& context, Invoice& invoice) {
  db::UnitOfWork& unit = context.unit();
  const clock::Date today = clock::today();
  refresh_document_status(context, invoice, today);
  const bool is_bill = invoice.kind == DocumentKind::BILL;
  return json{{"invoice", invoices::invoice_record(invoice, contacts::find_contact(unit, invoice.contact_id), today)},
              {"is_bill", is_bill},
              {"title", is_bill ? "Bill" : "Tax invoice"},
              {"base", base_of(invoice.kind)},
              {"payment_terms", text::trim(settings::get(unit, settings::SettingKey::invoice_payment_terms))},
              {"footer", text::trim(settings::get(unit, settings::SettingKey::invoice_footer))},
              {"gst_registered", settings::is_gst_registered(unit)}};
}

web::Response print_view(RequestContext& context) {
  Invoice invoice = document_in_address(context);
  json values = print_values(context, invoice);
  // The print view's own toolbar offers the PDF the way every page does.
  values["desktop"] = web::is_desktop_request(context.request);
  values["pdf_available"] = web::can_save_pdf(context.request);
  values["pdf_url"] = document_path(invoice.id, "pdf");
  values["pdf_path"] = context.request.path;
  return RequestContext::text(context.app.renderer().print_context("print/document.html", std::move(values)),
                              "text/html; charset=utf-8");
}

// The document's print view as PDF bytes: the template the browser and the desktop print.
// Throws pdf::PdfUnavailable.
std::string invoice_pdf(RequestContext& context, Invoice& invoice) {
  json values = print_values(context, invoice);
  values["pdf_available"] = false;
  return pdf::render(context.app.renderer().print_context("print/document.html", std::move(values)));
}

// GET /invoices/{id}/pdf: the PDF inline, named after the document number. Without a working
// renderer, PdfUnavailable reaches the error pages, which answer 503.
web::Response pdf_download(RequestContext& context) {
  Invoice invoice = document_in_address(context);
  web::Response response = RequestContext::text(invoice_pdf(context, invoice), "application/pdf");
  response.set_header("Content-Disposition", pdf::content_disposition(false, invoice.invoice_number + ".pdf"));
  return response;
}

}  // namespace

void register_invoices(web::Router& router) {
  for (DocumentKind kind : {DocumentKind::INVOICE, DocumentKind::BILL}) {
    const std::string base = base_of(kind);

    router.get(base, [kind](RequestContext& context) {
      const std::string filter = context.request.query_value("filter", "open");
      const clock::Date today = clock::today();
      db::UnitOfWork& unit = context.unit();
      invoices::DocumentList list = invoices::list_documents(unit, kind, filter, today);
      json documents = json::array();
      for (const models::DocumentRow& row : list.rows) documents.push_back(invoices::document_row_record(row, today));
      json values = {{"kind", std::string(models::document_kind_name(kind))},
                     {"documents", std::move(documents)},
                     {"filter_value", filter},
                     {"base", base_of(kind)},
                     {"next_number", invoices::next_invoice_number(unit, std::nullopt, static_cast<int>(today.year()))},
                     {"totals", json{{"count", list.rows.size()},
                                     {"amount", money::amount(list.amount)},
                                     {"outstanding", money::amount(list.outstanding)},
                                     {"overdue", money::amount(list.overdue)}}}};
      return context.render("invoices/list.html", std::move(values));
    });

    router.get(base + "/new", [kind](RequestContext& context) { return render_form(context, kind, std::nullopt); });

    router.post(base, [kind](RequestContext& context) { return create_document(context, kind); });

    router.post(base + "/new/contact",
                [kind](RequestContext& context) { return add_contact_from_form(context, kind, std::nullopt); });

    router.get(base + "/{id:int}/print", print_view);
  }

  router.get("/invoices/{id:int}/edit", [](RequestContext& context) {
    Invoice invoice = document_in_address(context);
    const std::string here = document_path(invoice.id);
    if (invoices::is_posted(invoice)) return RequestContext::redirect(here, not_editable_when_posted, "error");
    if (invoice.status == models::InvoiceStatus::VOID)
      return RequestContext::redirect(here, not_editable_when_void, "error");
    return render_form(context, invoice.kind, invoice);
  });

  router.post("/invoices/{id:int}/update", update_document);

  router.post("/invoices/{id:int}/edit/contact", [](RequestContext& context) {
    Invoice invoice = document_in_address(context);
    return add_contact_from_form(context, invoice.kind, invoice);
  });

  router.get("/invoices/{id:int}/pdf", pdf_download);

  // The reminder letter of an invoice, written from the books as of today.
  router.get("/invoices/{id:int}/reminder", [](RequestContext& context) {
    Invoice invoice = document_in_address(context);
    if (invoice.kind == DocumentKind::BILL) throw web::HttpError(404, "Reminders are for invoices you have sent");
    db::UnitOfWork& unit = context.unit();
    const clock::Date today = clock::today();
    refresh_document_status(context, invoice, today);
    json values = {
        {"invoice", invoices::invoice_record(invoice, contacts::find_contact(unit, invoice.contact_id), today)},
        {"base", base_of(invoice.kind)},
        {"reminder", reminders::reminder_record(reminders::reminder(unit, invoice, today))},
        {"rewrite", nullptr},
        {"ai", json{{"enabled", false}}}};
    return context.render("invoices/reminder.html", std::move(values));
  });

  router.get("/invoices/{id:int}", [](RequestContext& context) {
    Invoice invoice = document_in_address(context);
    db::UnitOfWork& unit = context.unit();
    const clock::Date today = clock::today();
    refresh_document_status(context, invoice, today);
    json values = {
        {"invoice", invoices::invoice_record(invoice, contacts::find_contact(unit, invoice.contact_id), today)},
        {"base", base_of(invoice.kind)},
        {"payments", payment_records(unit, invoice)}};
    return context.render("invoices/view.html", std::move(values));
  });

  router.post("/invoices/{id:int}/post", [](RequestContext& context) {
    return document_action(context, [&](Invoice& invoice, const std::string& here) {
      invoices::post_invoice(context.unit(), invoice, user_of(context.request));
      return RequestContext::redirect(here, invoice.invoice_number + " is now in your books.");
    });
  });

  router.post("/invoices/{id:int}/payment", [](RequestContext& context) {
    return document_action(context, [&](Invoice& invoice, const std::string& here) {
      const std::string typed_date = context.request.form_value("payment_date");
      clock::Date paid_on = clock::today();
      if (!text::trim(typed_date).empty()) {
        auto parsed = clock::parse_iso_date(typed_date);
        if (!parsed) {
          return RequestContext::redirect(here, "That is not a real payment date. Check the date and try again.",
                                          "error");
        }
        paid_on = *parsed;
      }
      invoices::record_payment(context.unit(), invoice, paid_on, context.request.form_value("amount"),
                               models::FixedAccount::bank, user_of(context.request));
      const std::string verb = invoice.status == models::InvoiceStatus::PAID ? "paid" : "partly paid";
      return RequestContext::redirect(here, invoice.invoice_number + " recorded as " + verb + ".");
    });
  });

  router.post("/invoices/{id:int}/void", [](RequestContext& context) {
    return document_action(context, [&](Invoice& invoice, const std::string& here) {
      invoices::void_invoice(context.unit(), invoice, context.request.form_value("reason"), user_of(context.request));
      return RequestContext::redirect(here, invoice.invoice_number + " voided and reversed.");
    });
  });

  router.post("/invoices/{id:int}/payments/reverse", [](RequestContext& context) {
    return document_action(context, [&](Invoice& invoice, const std::string& here) {
      const int count = invoices::reverse_payments(context.unit(), invoice, context.request.form_value("reason"),
                                                   user_of(context.request));
      if (count == 0)
        return RequestContext::redirect(here, "There is no payment on this document to reverse.", "error");
      return RequestContext::redirect(here, std::to_string(count) + " " + wording::plural(count, "payment") +
                                                " reversed. The document is back to what is still owing.");
    });
  });
}

}  // namespace quorva::routes
