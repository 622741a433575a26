#include "services/bank/coding.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/books/account.hpp"
#include "models/sales/contact.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"

namespace quorva::bank {

using models::FixedAccount;
using nlohmann::json;

namespace {

// ---- The screen's lines ---------------------------------------------------------------------------

std::string_view state_name(const BankTransaction& line) {
  if (line.is_ignored) return "not_business";
  if (line.journal_entry_id) return "coded";
  if (line.matched_invoice_id) return "matched";
  return "to_code";
}

bank::suggestions::CodingSuggestion no_suggestion() {
  bank::suggestions::CodingSuggestion none;
  none.tax_code = "GST";
  return none;
}

// ---- Coding ---------------------------------------------------------------------------------------

const char* const marked_not_business = "That line has been marked as not business. Restore it first.";
const char* const already_coded = "That bank line is already coded.";

// The contact the form names: none when blank; otherwise it must be a contact in the books, or
// the entry's lines would point at nothing.
std::optional<long long> contact_named(db::UnitOfWork& unit, std::string_view contact_id) {
  const std::string trimmed = text::trim(contact_id);
  if (trimmed.empty()) return std::nullopt;
  long long id = 0;
  if (!text::parse_whole_number(trimmed, id) || id <= 0 || !models::load_contact(unit, id)) {
    throw BankError("Choose a contact that exists.");
  }
  return id;
}

std::string tax_code_of(std::string_view form_value) {
  const std::string code = text::to_upper(text::trim(form_value));
  return code.empty() ? "GST" : code;
}

// The GST treatment of a coded line: whether GST is split out, and the code every line carries.
struct Treatment {
  bool gst_applies = false;
  std::string line_tax_code = "EXEMPT";
};

Treatment treatment_for(const models::Account& account, std::string_view form_tax_code, bool gst_registered) {
  const bool outside_gst = models::is_settlement_account(account.code) || account.type == models::AccountType::EQUITY;
  Treatment treatment;
  if (!gst_registered || outside_gst) return treatment;
  if (form_tax_code == "GST" && account.gst_code == "GST") {
    treatment.gst_applies = true;
    treatment.line_tax_code = "GST";
  } else if (form_tax_code == "ZERO" || (form_tax_code == "GST" && account.gst_code == "ZERO")) {
    // Zero-rated supplies belong in the GST return at 0%; calling them exempt would drop them.
    treatment.line_tax_code = "ZERO";
  }
  return treatment;
}

std::vector<ledger::LineInput> entry_lines(const BankTransaction& line, const models::Account& account,
                                           const Treatment& treatment, std::optional<long long> contact,
                                           const std::string& label) {
  const Decimal gross = money::money(line.amount).abs();
  money::GstSplit split{gross, money::ZERO, gross};
  if (treatment.gst_applies) split = money::split_gst(gross, /*inclusive=*/true);
  const bool has_gst_line = treatment.gst_applies && !split.gst.is_zero();
  const std::string& code = treatment.line_tax_code;
  const std::string gst_label = "GST on " + label;

  std::vector<ledger::LineInput> lines;
  if (!line.is_money_in()) {
    lines.push_back({.account_code = account.code,
                     .debit = split.net,
                     .description = label,
                     .contact_id = contact,
                     .tax_code = code});
    if (has_gst_line) {
      lines.push_back({.account_code = std::string(FixedAccount::gst_paid),
                       .debit = split.gst,
                       .description = gst_label,
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
    lines.push_back(
        {.account_code = std::string(FixedAccount::bank), .credit = gross, .description = label, .tax_code = code});
  } else {
    lines.push_back({.account_code = std::string(FixedAccount::bank),
                     .debit = gross,
                     .description = label,
                     .tax_code = code,
                     .tax_amount = treatment.gst_applies ? split.gst : money::ZERO});
    lines.push_back({.account_code = account.code,
                     .credit = split.net,
                     .description = label,
                     .contact_id = contact,
                     .tax_code = code});
    if (has_gst_line) {
      lines.push_back({.account_code = std::string(FixedAccount::gst_collected),
                       .credit = split.gst,
                       .description = gst_label,
                       .tax_code = "GST",
                       .tax_amount = split.gst});
    }
  }
  return lines;
}

clock::Date date_of(const BankTransaction& line) {
  std::optional<clock::Date> date = clock::parse_iso_date(line.date);
  if (!date) throw BankError("That bank line has no date that can be read, so it cannot be coded.");
  return *date;
}

const char* const in_the_ledger_for_ignore = "That line is already in the ledger - void the transaction instead.";
const char* const in_the_ledger_for_delete = "That line is in the ledger - void the transaction instead.";

// Each line with its suggestion; lines with the same description and direction share one.
std::vector<ListedLine> with_suggestions(db::UnitOfWork& unit, std::vector<BankTransaction> lines) {
  std::vector<ListedLine> listed;
  std::map<std::pair<std::string, bool>, bank::suggestions::CodingSuggestion> asked;
  std::optional<bank::suggestions::CodingHistory> history;  // read once, when a line needs it
  for (BankTransaction& line : lines) {
    bank::suggestions::CodingSuggestion suggestion = no_suggestion();
    if (line.is_to_code()) {
      // A statement repeats its merchants: ask once per description and direction.
      auto key = std::make_pair(line.description, line.is_money_in());
      auto found = asked.find(key);
      if (found == asked.end()) {
        if (!history) history.emplace(unit);
        found = asked.emplace(key, history->suggest(line.description, line.is_money_in())).first;
      }
      suggestion = found->second;
    }
    listed.push_back({std::move(line), std::move(suggestion)});
  }
  return listed;
}

}  // namespace

BankLineView view_named(std::string_view show) {
  if (show == "uncoded") return BankLineView::to_code;
  if (show == "ignored") return BankLineView::not_business;
  if (show == "coded") return BankLineView::coded;
  return BankLineView::all;
}

std::vector<ListedLine> list_bank_lines(db::UnitOfWork& unit, BankLineView view) {
  return list_bank_line_page(unit, {.view = view, .older_than = std::nullopt, .newer_than = std::nullopt}).lines;
}

LinePage list_bank_line_page(db::UnitOfWork& unit, const LinePageQuery& query) {
  const std::size_t size = listed_lines_limit;
  auto place_of = [&unit](std::optional<long long> id) -> std::optional<models::BankLinePlace> {
    return id ? models::place_of_bank_line(unit, *id) : std::nullopt;
  };
  LinePage page;
  std::vector<BankTransaction> lines;
  const std::optional<models::BankLinePlace> newer_than = place_of(query.newer_than);
  bool placed = false;
  if (newer_than) {
    lines = models::load_bank_lines_beside(unit, query.view, *newer_than, /*newer=*/true, listed_lines_limit + 1);
    if (lines.size() > size) {
      lines.pop_back();
      std::reverse(lines.begin(), lines.end());
      page.has_newer = true;
      page.has_older = true;
      placed = true;
    }
  }
  if (!placed) {
    // Near the top a newer page is the first page, whole.
    const std::optional<models::BankLinePlace> older_than = newer_than ? std::nullopt : place_of(query.older_than);
    lines = older_than
                ? models::load_bank_lines_beside(unit, query.view, *older_than, /*newer=*/false, listed_lines_limit + 1)
                : models::load_bank_lines(unit, query.view, listed_lines_limit + 1);
    page.has_newer = older_than.has_value();
    page.has_older = lines.size() > size;
    if (page.has_older) lines.pop_back();
  }
  page.lines = with_suggestions(unit, std::move(lines));
  return page;
}

models::BankLineCounts count_lines(db::UnitOfWork& unit) { return models::count_bank_lines(unit); }

std::string why_no_gst(const models::Account& account) {
  // The same rules as coding itself; only the wording is added here.
  if (treatment_for(account, "GST", /*gst_registered=*/true).gst_applies) return "";
  if (models::is_settlement_account(account.code)) return "only moves money between balances, which never carries GST";
  if (account.type == models::AccountType::EQUITY) return "is an equity account, which never carries GST";
  if (account.gst_code == "ZERO") return "is zero-rated, so the line goes in your GST return at 0%";
  if (account.gst_code == "EXEMPT") return "is exempt from GST";
  if (account.gst_code == "OUTSIDE") return "is outside the scope of GST";
  return "carries no GST";
}

std::string gst_not_split_out(db::UnitOfWork& unit, const CodingForm& form) {
  if (tax_code_of(form.tax_code) != "GST" || !settings::is_gst_registered(unit)) return "";
  const std::optional<models::Account> account = accounts::find_account(unit, form.account_code);
  // Settling a balance or the owner's stake never carries GST, whatever the form says: that is
  // no surprise to report, as a GST code on the account saying otherwise is.
  if (!account || models::is_settlement_account(account->code) || account->type == models::AccountType::EQUITY) {
    return "";
  }
  const std::string why = why_no_gst(*account);
  return why.empty() ? "" : "No GST was split out: " + account->code + " " + account->name + " " + why + ".";
}

json suggestion_record(const bank::suggestions::CodingSuggestion& suggestion) {
  return {{"account_code", suggestion.code.value_or("")},
          {"tax_code", suggestion.tax_code.empty() ? std::string("GST") : suggestion.tax_code},
          {"source", suggestion.source},
          {"confidence", suggestion.confidence},
          {"reason", ""},
          {"ai", false}};
}

json listed_line_record(const ListedLine& listed) {
  const BankTransaction& line = listed.line;
  const Decimal amount = money::money(line.amount);
  json transaction = {{"id", line.id},
                      {"date", line.date},
                      {"amount", money::amount(amount)},
                      {"size", money::amount(amount.abs())},
                      {"money_in", line.is_money_in()},
                      {"description", line.description},
                      {"reference", line.reference},
                      {"bank_account", line.bank_account},
                      {"is_reconciled", line.is_reconciled},
                      {"is_ignored", line.is_ignored},
                      {"journal_entry_id", line.journal_entry_id ? json(*line.journal_entry_id) : json(nullptr)},
                      {"matched_invoice_id", line.matched_invoice_id ? json(*line.matched_invoice_id) : json(nullptr)},
                      {"state", std::string(state_name(line))}};
  json suggestion = suggestion_record(listed.suggestion);
  return {{"transaction", std::move(transaction)}, {"suggestion", std::move(suggestion)}};
}

models::JournalEntry code_bank_line(db::UnitOfWork& unit, const BankTransaction& line, const CodingForm& form,
                                    std::string_view username) {
  if (line.is_ignored) throw BankError(marked_not_business);
  if (line.is_coded()) throw BankError(already_coded);
  const std::optional<models::Account> account = accounts::find_account(unit, form.account_code);
  if (!account) throw BankError("Choose an account for that line.");
  if (money::money(line.amount).is_zero()) throw BankError("That bank line has no amount to code.");
  const std::optional<long long> contact = contact_named(unit, form.contact_id);

  const Treatment treatment = treatment_for(*account, tax_code_of(form.tax_code), settings::is_gst_registered(unit));
  std::string label = text::trim(form.description);
  if (label.empty()) label = line.description;
  const std::vector<ledger::LineInput> lines = entry_lines(line, *account, treatment, contact, label);

  const models::JournalEntry entry =
      ledger::post_entry(unit, date_of(line), label.empty() ? "Bank transaction" : label, line.reference,
                         models::EntryType::BANK, lines, username, /*commit=*/false);
  if (!models::attach_entry_to_bank_line(unit, line.id, entry.id)) {
    throw BankError("That bank line was coded by another click.");
  }
  unit.commit();
  return entry;
}

void ignore_bank_line(db::UnitOfWork& unit, const BankTransaction& line) {
  if (line.is_coded()) throw BankError(in_the_ledger_for_ignore);
  // Checked again in the update: the line may have been coded since it was read.
  if (!models::mark_bank_line_ignored(unit, line.id)) throw BankError(in_the_ledger_for_ignore);
  unit.commit();
}

void restore_bank_line(db::UnitOfWork& unit, const BankTransaction& line) {
  models::restore_bank_line(unit, line.id);
  unit.commit();
}

void delete_bank_line(db::UnitOfWork& unit, const BankTransaction& line) {
  if (line.is_coded()) throw BankError(in_the_ledger_for_delete);
  if (!models::delete_free_bank_line(unit, line.id)) throw BankError(in_the_ledger_for_delete);
  unit.commit();
}

}  // namespace quorva::bank
