// The transaction screens: the list with its search, type filter and pages; the plain-language
// form for recording and correcting; the entry view; voiding. The three POST routes change money,
// so each takes the write lock before its first read and keeps it until after its commit.

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/transactions/transactions.hpp"
#include "services/books/wording/wording.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using ledger::JournalEntry;
using nlohmann::json;
using transactions::TransactionForm;
using web::RequestContext;

namespace {

std::string entry_path(long long id, std::string_view action = "") {
  std::string path = "/transactions/" + std::to_string(id);
  if (!action.empty()) path += "/" + std::string(action);
  return path;
}

// The entry named in the address; the 404 page when there is none.
JournalEntry entry_in_address(RequestContext& context) {
  std::optional<JournalEntry> entry = models::load_entry(context.unit(), context.request.path_id("id"));
  if (!entry) throw web::HttpError(404, "That transaction does not exist");
  return *entry;
}

// The fields of the transaction form. A missing date or amount is a form that could not be read.
TransactionForm read_form(const web::Request& request) {
  std::vector<std::string> missing;
  for (const char* field : {"date", "amount"}) {
    if (!request.has_form(field)) missing.emplace_back(field);
  }
  if (!missing.empty()) throw web::FormRejected(missing);

  TransactionForm form;
  form.type = request.form_value("type", "expense");
  if (form.type.empty()) form.type = "expense";
  // An amount that cannot be read counts as nothing, which is refused as "greater than zero".
  form.amount = money::parse_typed_amount(request.form_value("amount")).value_or(money::ZERO);
  form.description = request.form_value("description");
  form.reference = request.form_value("reference");
  form.contact_id = request.form_value("contact_id");
  form.debit_account = request.form_value("debit_account");
  form.credit_account = request.form_value("credit_account");
  form.gst_treatment = request.form_value("gst_treatment", "inclusive");
  form.tax_code = request.form_value("tax_code", "GST");
  return form;
}

constexpr const char* unreadable_date = "That is not a real transaction date. Check the date and try again.";

// The form's date: today when it is left empty, nothing when it is typed but cannot be read (it
// is refused, never quietly replaced).
std::optional<clock::Date> read_date(const web::Request& request) {
  const std::string typed = request.form_value("date");
  if (text::trim(typed).empty()) return clock::today();
  return web::form_date(typed);
}

// Active accounts in code order, plus an archived account the form already names: a correction
// must offer the entry's own account, or saving would quietly move it to the usual one.
json account_choices(db::UnitOfWork& unit, const TransactionForm& form) {
  std::vector<models::Account> choices = accounts::list_accounts(unit);
  for (const std::string& code : {form.debit_account, form.credit_account}) {
    if (code.empty()) continue;
    const bool listed = std::any_of(choices.begin(), choices.end(), [&](const auto& a) { return a.code == code; });
    if (!listed) {
      if (std::optional<models::Account> account = accounts::find_account(unit, code)) choices.push_back(*account);
    }
  }
  std::sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  json records = json::array();
  for (const models::Account& account : choices) records.push_back(accounts::account_record(account));
  return records;
}

// The form page for a new transaction (entry empty) or for correcting one.
web::Response render_form(RequestContext& context, const TransactionForm& form, const std::string& today, json entry,
                          json extra = json::object()) {
  db::UnitOfWork& unit = context.unit();
  const transactions::TransactionKind& kind = transactions::kind_for(form.type);
  json values = {{"template_key", std::string(kind.key)},
                 {"template", transactions::kind_record(kind)},
                 {"templates", transactions::kind_records()},
                 {"accounts", account_choices(unit, form)},
                 {"account_lookup", transactions::account_names(unit)},
                 {"contacts", transactions::contact_choices(unit)},
                 {"tax_codes", accounts::tax_code_choices(unit)},
                 {"today", today},
                 {"gst_registered", settings::is_gst_registered(unit)},
                 {"entry", std::move(entry)},
                 {"form", transactions::form_record(form)},
                 {"form_action", "/transactions"}};
  values.update(extra);
  return context.render("journals/form.html", std::move(values));
}

// The list address with the current search and type and one cursor.
std::string list_path(const std::string& search, const std::string& kind, std::string_view cursor_name = "",
                      long long cursor = 0) {
  std::string query;
  auto add = [&](std::string_view name, const std::string& value) {
    query += query.empty() ? "?" : "&";
    query += std::string(name) + "=" + web::url_encode(value);
  };
  if (!search.empty()) add("q", search);
  if (!kind.empty()) add("kind", kind);
  if (!cursor_name.empty()) add(cursor_name, std::to_string(cursor));
  return "/transactions" + query;
}

std::optional<long long> query_id(const web::Request& request, std::string_view name) {
  long long id = 0;
  if (!text::parse_whole_number(request.query_value(name), id)) return std::nullopt;
  return id;
}

json entry_type_pairs() {
  json pairs = json::array();
  for (models::EntryType type :
       {models::EntryType::MANUAL, models::EntryType::INVOICE, models::EntryType::BILL, models::EntryType::PAYMENT,
        models::EntryType::BANK, models::EntryType::RECURRING, models::EntryType::GST_ADJUST,
        models::EntryType::REVERSAL, models::EntryType::OPENING}) {
    const std::string name(models::entry_type_name(type));
    pairs.push_back(json::array({name, name}));
  }
  return pairs;
}

json entry_type_labels() {
  json labels = json::object();
  for (const json& pair : entry_type_pairs()) {
    const std::string name = pair[0].get<std::string>();
    labels[name] = std::string(models::entry_type_label(*models::entry_type_named(name)));
  }
  return labels;
}

// "6 entries.", "Showing 200 entries of 1,234." (or "of more than 10,000."), and for a search
// "3 entries match “rent”." or "Showing 200 entries that match “rent”."
std::string list_summary(const transactions::EntryPage& page, const std::string& search) {
  const long long shown = static_cast<long long>(page.entries.size());
  if (!page.matching) {
    const std::string quoted = " \u201c" + search + "\u201d.";
    if (!page.has_older && !page.has_newer) {
      return wording::count_of(shown, "entry", "entries") + " " + wording::agreeing(shown, "matches", "match") + quoted;
    }
    return "Showing " + wording::count_of(shown, "entry", "entries") + " that " +
           wording::agreeing(shown, "matches", "match") + quoted;
  }
  const transactions::EntryCount& matching = *page.matching;
  if (!page.has_older && !page.has_newer) {
    return wording::count_of(shown, "entry", "entries") + ".";
  }
  return "Showing " + wording::count_of(shown, "entry", "entries") + " of " + (matching.more_than ? "more than " : "") +
         text::group_thousands(matching.value) + ".";
}

}  // namespace

void register_transactions(web::Router& router) {
  router.get("/transactions", [](RequestContext& context) {
    const web::Request& request = context.request;
    db::UnitOfWork& unit = context.unit();
    transactions::EntryQuery query;
    query.search = text::trim(request.query_value("q"));
    query.kind = request.query_value("kind");
    query.older_than = query_id(request, "older_than");
    query.newer_than = query_id(request, "newer_than");
    const transactions::EntryPage page = transactions::list_entries(unit, query);

    const auto names = transactions::account_names(unit);
    json entries = json::array();
    for (const JournalEntry& entry : page.entries) entries.push_back(transactions::entry_record(entry, names));
    json paging = {{"has_newer", page.has_newer},
                   {"has_older", page.has_older},
                   {"first_url", list_path(query.search, query.kind)},
                   {"newer_url", nullptr},
                   {"older_url", nullptr},
                   {"summary", list_summary(page, query.search)}};
    if (page.has_newer && !page.entries.empty()) {
      paging["newer_url"] = list_path(query.search, query.kind, "newer_than", page.entries.front().id);
    }
    if (page.has_older && !page.entries.empty()) {
      paging["older_url"] = list_path(query.search, query.kind, "older_than", page.entries.back().id);
    }
    json values = {{"entries", std::move(entries)},
                   {"q", query.search},
                   {"kind", query.kind},
                   {"entry_types", entry_type_pairs()},
                   {"entry_type_labels", entry_type_labels()},
                   {"paging", std::move(paging)}};
    return context.render("journals/list.html", std::move(values));
  });

  router.get("/transactions/new", [](RequestContext& context) {
    TransactionForm form;
    form.type = std::string(transactions::kind_for(context.request.query_value("type", "expense")).key);
    return render_form(context, form, clock::format_iso(clock::today()), nullptr);
  });

  router.post("/transactions", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const TransactionForm form = read_form(context.request);
    const std::string back = "/transactions/new?type=" + web::url_encode(form.type);
    context.return_on_failure(back);
    const std::optional<clock::Date> date = read_date(context.request);
    if (!date) return RequestContext::redirect(back, unreadable_date, "error");
    const JournalEntry entry = transactions::record_transaction(context.unit(), *date, form, context.request.username);
    return RequestContext::redirect(entry_path(entry.id), "Transaction recorded.");
  });

  router.get("/transactions/{id:int}", [](RequestContext& context) {
    db::UnitOfWork& unit = context.unit();
    const JournalEntry entry = entry_in_address(context);
    const std::optional<transactions::DocumentLink> link = transactions::document_link(unit, entry);
    const std::optional<long long> reversal = transactions::reversed_by(unit, entry.id);
    json document = nullptr;
    if (link) document = {{"location", link->location()}, {"number", link->document_number}};
    json values = {{"entry", transactions::entry_record(entry, transactions::account_names(unit))},
                   {"document", std::move(document)},
                   {"reversed_by", reversal ? json(*reversal) : json(nullptr)},
                   {"can_change", entry.status == models::EntryStatus::POSTED && !link}};
    return context.render("journals/view.html", std::move(values));
  });

  router.get("/transactions/{id:int}/edit", [](RequestContext& context) {
    db::UnitOfWork& unit = context.unit();
    const JournalEntry entry = entry_in_address(context);
    if (entry.status != models::EntryStatus::POSTED) {
      return RequestContext::redirect(entry_path(entry.id), "That entry can no longer be edited.", "error");
    }
    if (auto link = transactions::document_link(unit, entry)) {
      return RequestContext::redirect(link->location(), link->message(), "error");
    }
    const TransactionForm form = transactions::form_for_entry(unit, entry);
    json record = transactions::entry_record(entry, transactions::account_names(unit));
    json lines = record["lines"];
    json extra = {
        {"lines", std::move(lines)},
        {"form_action", entry_path(entry.id, "update")},
        {"form_is_exact", transactions::form_reproduces_entry(unit, entry, form, settings::is_gst_registered(unit))}};
    return render_form(context, form, clock::format_iso(entry.date), std::move(record), std::move(extra));
  });

  router.post("/transactions/{id:int}/update", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const JournalEntry entry = entry_in_address(context);
    const TransactionForm form = read_form(context.request);
    context.return_on_failure(entry_path(entry.id, "edit"));
    const std::optional<clock::Date> date = read_date(context.request);
    if (!date) return RequestContext::redirect(entry_path(entry.id, "edit"), unreadable_date, "error");
    try {
      const transactions::Correction correction =
          transactions::correct_transaction(context.unit(), entry.id, *date, form, context.request.username);
      const long long replacement = correction.replacement.id;
      return RequestContext::redirect(entry_path(replacement), "Corrected. Entry #" + std::to_string(entry.id) +
                                                                   " was reversed and #" + std::to_string(replacement) +
                                                                   " replaces it.");
    } catch (const transactions::NotEditable& refused) {
      // Its edit page would only refuse again: show the entry itself.
      context.discard_unit();
      return RequestContext::redirect(entry_path(entry.id), refused.what(), "error");
    }
  });

  router.post("/transactions/{id:int}/void", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const JournalEntry entry = entry_in_address(context);
    context.return_on_failure(entry_path(entry.id));
    const transactions::VoidOutcome outcome = transactions::void_transaction(
        context.unit(), entry.id, context.request.form_value("reason"), context.request.username);
    std::string message = "Entry #" + std::to_string(entry.id) + " voided and reversed.";
    if (outcome.bank_lines_returned > 0) message += " The bank line it was coded from is back on the list to code.";
    return RequestContext::redirect(entry_path(entry.id), message);
  });
}

}  // namespace quorva::routes
