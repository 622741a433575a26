// The bank screen: the imported lines by state with a suggestion for each line still to code,
// coding a line to an account, matching it to an invoice or bill, marking it not business,
// restoring and deleting it, and the statement balance check. The statement template and the
// import itself are registered by the import routes.
//
// Coding and matching change money: each takes the write lock before its first read and keeps
// it until after its commit. Every refusal goes back to /bank with an error flash.
//
// The page's script sends the code, match and not-business forms with the header
// `X-Quorva-Fragment: 1`; those answer with the parts of the screen the change altered (the line
// in its new state with the message under it, the figures, the view tabs and the statement
// check) instead of a redirect, so one line is dealt with without drawing the whole page again.
// Without script the same forms post and redirect as any other.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/user_error.hpp"
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/bank/bank.hpp"
#include "services/bank/suggestions/suggestions.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/transactions/transactions.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using models::BankTransaction;
using nlohmann::json;
using web::RequestContext;

namespace {

constexpr const char* bank_path = "/bank";

// The line named in the address; the 404 page when there is none.
BankTransaction line_in_address(RequestContext& context) {
  std::optional<BankTransaction> line = models::load_bank_transaction(context.unit(), context.request.path_id("id"));
  if (!line) throw web::HttpError(404, "That bank line does not exist");
  return *line;
}

// The name journal entries record as their author.
std::string user_of(const web::Request& request) { return request.username.empty() ? "owner" : request.username; }

// Whether the page's script asked for the changed parts of the screen instead of a redirect.
bool wants_parts(const web::Request& request) { return request.header("X-Quorva-Fragment") == "1"; }

// The view the page the request came from shows: sent by the script as `show`.
std::string view_of_page(const web::Request& request) { return request.form_value("show", "uncoded"); }

// The answer to the script: a fragment of elements, each with the id of the element it replaces.
web::Response parts_answer(RequestContext& context, json values, int status = 200) {
  web::Response answer = context.render("bank/_changed.html", std::move(values), status);
  answer.set_header("X-Quorva-Fragment", "1");
  answer.set_header("Cache-Control", "no-store");
  return answer;
}

// The line as it stands now, with the message under it, and the screen's figures after the change.
web::Response changed_line(RequestContext& context, long long line_id, const std::string& message,
                           const std::string& level) {
  db::UnitOfWork& unit = context.unit();
  const std::optional<BankTransaction> line = models::load_bank_transaction(unit, line_id);
  json values = {
      {"show", view_of_page(context.request)},
      {"note", {{"text", message}, {"level", level}}},
      {"row", line ? bank::listed_line_record({*line, bank::suggestions::CodingSuggestion{}}) : json(nullptr)}};
  const models::BankLineCounts counts = bank::count_lines(unit);
  values.update(
      json{{"uncoded_count", counts.to_code},
           {"ignored_count", counts.not_business},
           {"coded_count", counts.coded},
           {"matched_count", counts.matched},
           {"today", clock::format_iso(clock::today())},
           {"reconciliation", bank::reconciliation_record(bank::check_reconciliation(unit, clock::today()))}});
  return parts_answer(context, std::move(values));
}

// Runs a change to one line. A refusal goes back to the bank screen with its reason; for the
// script, the reason is answered for that line alone, and nothing the change wrote is kept.
template <class Change>
web::Response refused_or(RequestContext& context, long long line_id, Change change) {
  context.return_on_failure(bank_path);
  if (!wants_parts(context.request)) return change();
  try {
    return change();
  } catch (const UserError& refused) {
    // Rolled back, not discarded: the write lock's guard still holds the unit.
    context.unit().rollback();
    return parts_answer(context, {{"refused_id", line_id}, {"note", {{"text", refused.what()}, {"level", "error"}}}},
                        422);
  }
}

// The answer to a change that went through: the changed parts for the script, else a redirect
// with the message as a flash.
web::Response changed(RequestContext& context, long long line_id, const std::string& message,
                      const std::string& level = "success") {
  if (wants_parts(context.request)) return changed_line(context, line_id, message, level);
  return RequestContext::redirect(bank_path, message, level);
}

// The accounts a line can be coded to, each with `no_gst`: why a line coded to it with GST gets
// none split out (empty when it gets GST), for the warning the page shows as the user chooses.
json account_choices(db::UnitOfWork& unit) {
  json records = json::array();
  const bool registered = settings::is_gst_registered(unit);
  for (const models::Account& account : accounts::list_accounts(unit)) {
    records.push_back({{"code", account.code},
                       {"name", account.name},
                       {"gst_code", account.gst_code},
                       {"type", std::string(models::account_type_name(account.type))},
                       {"no_gst", registered ? bank::why_no_gst(account) : std::string()}});
  }
  return records;
}

// The account code at the start of what the account field holds: the page offers "6-2000 Rent",
// and a code typed alone is read as it is.
std::string account_code_typed(std::string_view typed) {
  const std::string trimmed = text::trim(typed);
  return trimmed.substr(0, trimmed.find_first_of(" \t"));
}

std::optional<long long> query_id(const web::Request& request, std::string_view name) {
  long long id = 0;
  if (!text::parse_whole_number(request.query_value(name), id)) return std::nullopt;
  return id;
}

// The screen's address for the view with one cursor.
std::string page_path(const std::string& show, std::string_view cursor_name = "", long long cursor = 0) {
  std::string path = "/bank?show=" + web::url_encode(show);
  if (!cursor_name.empty()) path += "&" + std::string(cursor_name) + "=" + std::to_string(cursor);
  return path;
}

// How many open documents of the kind the pickers leave to the search.
long long not_listed(const bank::OfferedDocuments& offered) {
  return std::max(0LL, offered.open_count - static_cast<long long>(offered.documents.size()));
}

web::Response bank_screen(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const std::string show = context.request.query_value("show", "uncoded");
  const clock::Date today = clock::today();

  bank::LinePageQuery query{.view = bank::view_named(show),
                            .older_than = query_id(context.request, "older_than"),
                            .newer_than = query_id(context.request, "newer_than")};
  const bank::LinePage page = bank::list_bank_line_page(unit, query);
  const std::vector<bank::ListedLine>& listed = page.lines;
  const std::unordered_map<long long, bank::LikelyDocument> likely = bank::likely_documents(unit, listed);
  std::vector<long long> likely_ids;
  for (const auto& [line_id, document] : likely) likely_ids.push_back(document.document_id);
  // The soonest due of each kind, and every likely one, are offered; the rest are found by search.
  const bank::OfferedDocuments offered_invoices =
      bank::offered_documents(unit, models::DocumentKind::INVOICE, likely_ids);
  const bank::OfferedDocuments offered_bills = bank::offered_documents(unit, models::DocumentKind::BILL, likely_ids);
  const json invoice_choices = bank::matching_choices(offered_invoices.documents);
  const json bill_choices = bank::matching_choices(offered_bills.documents);
  std::map<long long, const json*> choice_with_id;
  for (const json* choices : {&invoice_choices, &bill_choices}) {
    for (const json& choice : *choices) choice_with_id[choice["id"].get<long long>()] = &choice;
  }
  json rows = json::array();
  for (const bank::ListedLine& line : listed) {
    json row = bank::listed_line_record(line);
    row["likely_document"] = nullptr;
    row["settles"] = false;
    if (auto found = likely.find(line.line.id); found != likely.end()) {
      row["likely_document"] = *choice_with_id.at(found->second.document_id);
      row["settles"] = found->second.settles;
    }
    rows.push_back(std::move(row));
  }
  json paging = {{"has_newer", page.has_newer},
                 {"has_older", page.has_older},
                 {"first_url", page_path(show)},
                 {"newer_url", nullptr},
                 {"older_url", nullptr}};
  if (page.has_newer && !listed.empty()) paging["newer_url"] = page_path(show, "newer_than", listed.front().line.id);
  if (page.has_older && !listed.empty()) paging["older_url"] = page_path(show, "older_than", listed.back().line.id);

  const models::BankLineCounts counts = bank::count_lines(unit);
  json values = {{"show", show},
                 {"rows", std::move(rows)},
                 {"limit", bank::listed_lines_limit},
                 {"paging", std::move(paging)},
                 {"accounts", account_choices(unit)},
                 {"tax_codes", accounts::tax_code_choices(unit)},
                 {"contacts", transactions::contact_choices(unit)},
                 {"account_names", transactions::account_names(unit)},
                 {"invoices", invoice_choices},
                 {"bills", bill_choices},
                 {"invoices_not_listed", not_listed(offered_invoices)},
                 {"bills_not_listed", not_listed(offered_bills)},
                 {"open_invoice_count", offered_invoices.open_count},
                 {"open_bill_count", offered_bills.open_count},
                 {"uncoded_count", counts.to_code},
                 {"ignored_count", counts.not_business},
                 {"coded_count", counts.coded},
                 {"matched_count", counts.matched},
                 {"gst_registered", settings::is_gst_registered(unit)},
                 {"today", clock::format_iso(today)},
                 {"ai", json{{"enabled", false}}},
                 {"reconciliation", bank::reconciliation_record(bank::check_reconciliation(unit, today))}};
  return context.render("bank/index.html", std::move(values));
}

}  // namespace

void register_bank(web::Router& router) {
  router.get("/bank", bank_screen);

  // The open invoices or bills whose number or contact holds `q`, for the matching picker when
  // the screen lists only some of them.
  router.get("/bank/documents", [](RequestContext& context) {
    const std::string kind = context.request.query_value("kind", "invoice");
    const models::DocumentKind kind_asked = kind == "bill" ? models::DocumentKind::BILL : models::DocumentKind::INVOICE;
    const auto found = bank::search_documents(context.unit(), kind_asked, context.request.query_value("q", ""));
    return RequestContext::json({{"documents", bank::matching_choices(found)}});
  });

  router.post("/bank/{id:int}/code", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    const web::Request& request = context.request;
    bank::CodingForm form;
    form.account_code = account_code_typed(request.form_value("account_code"));
    form.tax_code = request.form_value("tax_code", "GST");
    form.contact_id = request.form_value("contact_id");
    form.description = request.form_value("description");
    // gst_treatment is accepted and not read: a bank amount always includes any GST.
    return refused_or(context, line.id, [&] {
      bank::code_bank_line(context.unit(), line, form, user_of(request));
      // Asked for GST and got none: say so and why, as the line is in the books without it.
      const std::string no_gst = bank::gst_not_split_out(context.unit(), form);
      if (no_gst.empty()) return changed(context, line.id, "Coded and added to your books.");
      return changed(context, line.id, "Coded and added to your books. " + no_gst, "warning");
    });
  });

  router.post("/bank/{id:int}/match", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    long long invoice_id = 0;
    return refused_or(context, line.id, [&] {
      if (!text::parse_whole_number(text::trim(context.request.form_value("invoice_id")), invoice_id) ||
          invoice_id <= 0) {
        throw bank::BankError("Choose the invoice or bill this line pays.");
      }
      const models::Invoice invoice = bank::match_bank_line(context.unit(), line, invoice_id, user_of(context.request));
      return changed(context, line.id, "Matched to " + invoice.invoice_number + ".");
    });
  });

  router.post("/bank/{id:int}/ignore", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    return refused_or(context, line.id, [&] {
      bank::ignore_bank_line(context.unit(), line);
      return changed(context, line.id, "Marked as not business. It stays out of your reports.");
    });
  });

  router.post("/bank/{id:int}/restore", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    bank::restore_bank_line(context.unit(), line);
    return RequestContext::redirect("/bank?show=uncoded", "Bank line restored to the list to code.");
  });

  router.post("/bank/{id:int}/delete", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    return refused_or(context, line.id, [&] {
      bank::delete_bank_line(context.unit(), line);
      return RequestContext::redirect(bank_path, "Bank line removed.");
    });
  });

  router.post("/bank/reconcile", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const std::string typed = context.request.require_form("statement_balance");
    const double balance = web::form_number(typed, std::numeric_limits<double>::quiet_NaN());
    if (!std::isfinite(balance)) {
      return RequestContext::redirect(bank_path, "Enter the balance from your statement as a number.", "error");
    }
    const clock::Date today = clock::today();
    const clock::Date date = web::form_date(context.request.form_value("statement_date"), today).value_or(today);
    const bank::Reconciliation check =
        bank::save_statement_balance(context.unit(), money::to_decimal(balance), date, today);
    if (check.reconciled) {
      return RequestContext::redirect(bank_path, "Reconciled - your books and your statement agree.");
    }
    return RequestContext::redirect(bank_path, "Saved. " + check.explanation, "warning");
  });

  router.post("/bank/reconcile/clear", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    bank::clear_statement_balance(context.unit());
    return RequestContext::redirect(bank_path, "Statement balance cleared.");
  });

  // The suggestion a code form starts from, for a description typed or changed on the page.
  router.post("/bank/suggest", [](RequestContext& context) {
    const std::string description = context.request.form_value("description");
    const double amount = web::form_number(context.request.form_value("amount"));
    const bank::suggestions::CodingSuggestion suggestion =
        bank::suggestions::suggest_account(context.unit(), description, /*money_in=*/amount > 0);
    return RequestContext::json(bank::suggestion_record(suggestion));
  });
}

}  // namespace quorva::routes
