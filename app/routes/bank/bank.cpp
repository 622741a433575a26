// The bank screen: the imported lines by state with a suggestion for each line still to code,
// coding a line to an account, matching it to an invoice or bill, marking it not business,
// restoring and deleting it, and the statement balance check. The statement template and the
// import itself are registered by the import routes.
//
// Coding and matching change money: each takes the write lock before its first read and keeps
// it until after its commit. Every refusal goes back to /bank with an error flash.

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
#include "db/settings_store.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/bank/bank.hpp"
#include "services/bank/suggestions/suggestions.hpp"
#include "services/sales/invoices/invoices.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/transactions/transactions.hpp"
#include "services/frame/write_lock/write_lock.hpp"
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

// Runs a change to the books; a refusal returns to the bank screen with its reason.
template <class Change>
web::Response refused_or(RequestContext& context, Change change) {
  context.return_on_failure(bank_path);
  return change();
}

json account_choices(db::UnitOfWork& unit) {
  json records = json::array();
  for (const models::Account& account : accounts::list_accounts(unit)) {
    records.push_back({{"code", account.code}, {"name", account.name}, {"gst_code", account.gst_code},
                       {"type", std::string(models::account_type_name(account.type))}});
  }
  return records;
}

// How many open documents of the kind the pickers leave to the search.
long long not_listed(const bank::OfferedDocuments& offered) {
  return std::max(0LL, offered.open_count - static_cast<long long>(offered.documents.size()));
}

web::Response bank_screen(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const std::string show = context.request.query_value("show", "uncoded");
  const clock::Date today = clock::today();

  const std::vector<bank::ListedLine> listed = bank::list_bank_lines(unit, bank::view_named(show));
  const std::unordered_map<long long, long long> likely = bank::likely_documents(unit, listed);
  std::vector<long long> likely_ids;
  for (const auto& [line_id, document_id] : likely) likely_ids.push_back(document_id);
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
    if (auto found = likely.find(line.line.id); found != likely.end()) {
      row["likely_document"] = *choice_with_id.at(found->second);
    }
    rows.push_back(std::move(row));
  }

  const models::BankLineCounts counts = bank::count_lines(unit);
  json values = {{"show", show},
                 {"rows", std::move(rows)},
                 {"limit", bank::listed_lines_limit},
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
    const models::DocumentKind kind_asked =
        kind == "bill" ? models::DocumentKind::BILL : models::DocumentKind::INVOICE;
    const auto found = bank::search_documents(context.unit(), kind_asked, context.request.query_value("q", ""));
    return RequestContext::json({{"documents", bank::matching_choices(found)}});
  });

  router.post("/bank/{id:int}/code", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    const web::Request& request = context.request;
    bank::CodingForm form;
    form.account_code = request.form_value("account_code");
    form.tax_code = request.form_value("tax_code", "GST");
    form.contact_id = request.form_value("contact_id");
    form.description = request.form_value("description");
    // gst_treatment is accepted and not read: a bank amount always includes any GST.
    return refused_or(context, [&] {
      bank::code_bank_line(context.unit(), line, form, user_of(request));
      return RequestContext::redirect(bank_path, "Coded and added to your books.");
    });
  });

  router.post("/bank/{id:int}/match", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    long long invoice_id = 0;
    if (!text::parse_whole_number(text::trim(context.request.form_value("invoice_id")), invoice_id) ||
        invoice_id <= 0) {
      return RequestContext::redirect(bank_path, "Choose the invoice or bill this line pays.", "error");
    }
    return refused_or(context, [&] {
      const models::Invoice invoice = bank::match_bank_line(context.unit(), line, invoice_id, user_of(context.request));
      return RequestContext::redirect(bank_path, "Matched to " + invoice.invoice_number + ".");
    });
  });

  router.post("/bank/{id:int}/ignore", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const BankTransaction line = line_in_address(context);
    return refused_or(context, [&] {
      bank::ignore_bank_line(context.unit(), line);
      return RequestContext::redirect(bank_path, "Marked as not business. It stays out of your reports.");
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
    return refused_or(context, [&] {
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
