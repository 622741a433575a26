// The chart of accounts screens: the list in five groups with balances, adding,
// editing, archiving and restoring accounts, and putting back missing standard ones.
// Accounts are not money, so these changes take no write lock.

#include <map>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "routes/registry.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/wording/wording.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

// What the ledger knows about one account over every entry in the books.
struct LedgerTotals {
  Decimal debits = money::ZERO;
  Decimal credits = money::ZERO;
  Decimal balance = money::ZERO;  // debits less credits
};

}  // namespace

// Every account's debits, credits and balance over all entries in the books,
// archived accounts included.
static std::map<std::string, LedgerTotals> balances_for_list(db::UnitOfWork& unit) {
  std::map<std::string, LedgerTotals> totals;
  for (const auto& [code, balance] : ledger::account_balance_map(unit, {}, {}, /*active_only=*/false)) {
    totals[code] = LedgerTotals{balance.debits, balance.credits, balance.balance};
  }
  return totals;
}

namespace {

LedgerTotals totals_of(const std::map<std::string, LedgerTotals>& totals, const std::string& code) {
  auto found = totals.find(code);
  return found == totals.end() ? LedgerTotals{} : found->second;
}

// The code from the address; a code that names no account is the 404 page.
models::Account account_in_address(RequestContext& context) {
  const std::string& code = context.request.path_params.at("code");
  std::optional<models::Account> account = accounts::find_account(context.unit(), code);
  if (!account) throw web::HttpError(404, "That account does not exist");
  return *account;
}

// A required text field that holds nothing but blanks counts as missing.
std::string required_text(const web::Request& request, std::string_view field) {
  std::string value = request.require_form(field);
  if (text::trim(value).empty()) throw web::FormRejected({std::string(field)});
  return value;
}

accounts::AccountForm read_form(const web::Request& request, bool with_code) {
  accounts::AccountForm form;
  if (with_code) form.code = request.require_form("code");
  form.name = required_text(request, "name");
  form.type = request.form_value("type", "EXPENSE");
  form.gst_code = request.form_value("gst_code", "GST");
  form.description = request.form_value("description");
  return form;
}

json type_names() {
  json names = json::array();
  for (models::AccountType type : models::account_types())
    names.push_back(std::string(models::account_type_name(type)));
  return names;
}

json tax_code_records(db::UnitOfWork& unit) {
  json records = json::array();
  for (const models::TaxCode& tax_code : accounts::list_tax_codes(unit)) {
    records.push_back(accounts::tax_code_record(tax_code));
  }
  return records;
}

// Five pairs in chart order: the type's name and its rows (account, balance, debits, credits).
json account_groups(db::UnitOfWork& unit, bool include_archived) {
  const std::vector<models::Account> all = accounts::list_accounts(unit, include_archived);
  const std::map<std::string, LedgerTotals> totals = balances_for_list(unit);
  json groups = json::array();
  for (models::AccountType type : models::account_types()) {
    json rows = json::array();
    for (const models::Account& account : all) {
      if (account.type != type) continue;
      LedgerTotals figures = totals_of(totals, account.code);
      rows.push_back({{"account", accounts::account_record(account)},
                      {"balance", money::amount(figures.balance)},
                      {"debits", money::amount(figures.debits)},
                      {"credits", money::amount(figures.credits)}});
    }
    groups.push_back(json::array({std::string(models::account_type_name(type)), std::move(rows)}));
  }
  return groups;
}

web::Response render_form(RequestContext& context, json account, std::string form_action) {
  db::UnitOfWork& unit = context.unit();
  json values = {{"account", std::move(account)},
                 {"types", type_names()},
                 {"tax_codes", tax_code_records(unit)},
                 {"form_action", std::move(form_action)}};
  return context.render("accounts/form.html", std::move(values));
}

std::string account_path(const models::Account& account, std::string_view action) {
  return "/accounts/" + web::url_encode(account.code) + "/" + std::string(action);
}

}  // namespace

void register_accounts(web::Router& router) {
  router.get("/accounts", [](RequestContext& context) {
    const std::string show = context.request.query_value("show", "active") == "all" ? "all" : "active";
    json values = {{"groups", account_groups(context.unit(), show == "all")}, {"show", show}};
    return context.render("accounts/list.html", std::move(values));
  });

  router.get("/accounts/new", [](RequestContext& context) { return render_form(context, nullptr, "/accounts"); });

  router.post("/accounts", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    accounts::AccountForm form = read_form(context.request, true);
    context.return_on_failure("/accounts/new");
    models::Account account = accounts::create_account(context.unit(), form);
    return RequestContext::redirect("/accounts", account.name + " added to your chart of accounts.");
  });

  router.post("/accounts/seed", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    const int added = accounts::seed_chart(context.unit());
    if (added == 0)
      return RequestContext::redirect("/accounts", "Your chart of accounts already has every standard account.");
    return RequestContext::redirect("/accounts", wording::count_of(added, "standard account") + " added.");
  });

  router.get("/accounts/{code}/edit", [](RequestContext& context) {
    models::Account account = account_in_address(context);
    return render_form(context, accounts::account_record(account), account_path(account, "update"));
  });

  router.post("/accounts/{code}/update", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    models::Account account = account_in_address(context);
    accounts::AccountForm form = read_form(context.request, false);
    context.return_on_failure("/accounts");
    account = accounts::update_account(context.unit(), account.code, form);
    return RequestContext::redirect("/accounts", account.name + " updated.");
  });

  router.post("/accounts/{code}/archive", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    models::Account account = account_in_address(context);
    const LedgerTotals figures = totals_of(balances_for_list(context.unit()), account.code);
    context.return_on_failure("/accounts");
    account = accounts::archive_account(context.unit(), account.code, figures.balance);
    return RequestContext::redirect("/accounts", account.name + " archived.");
  });

  router.post("/accounts/{code}/restore", [](RequestContext& context) {
    write_lock::Guard guard(context.unit());
    models::Account account = account_in_address(context);
    context.return_on_failure("/accounts?show=all");
    account = accounts::restore_account(context.unit(), account.code);
    return RequestContext::redirect("/accounts?show=all", account.name + " restored.");
  });
}

}  // namespace quorva::routes
