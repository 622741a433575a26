#include "services/sales/invoices/invoices.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/books/account.hpp"
#include "models/sales/form_tokens.hpp"
#include "services/access/crypto/crypto.hpp"
#include "services/books/accounts/accounts.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/sales/contacts/contacts.hpp"

namespace quorva::invoices {

using models::FixedAccount;
using nlohmann::json;

namespace {

const Decimal one_million = Decimal(1'000'000);
const Decimal one_billion = Decimal(1'000'000'000);

std::string line_message(int number, std::string_view problem) {
  return "Line " + std::to_string(number) + ": " + std::string(problem);
}

// How a typed number reads: a finite decimal, not a number at all, or a number that is not
// finite (inf, nan, or beyond what a double holds). Amounts may carry a "$"; commas only group
// thousands (money::parse_typed_number).
enum class NumberReading { finite, not_a_number, not_finite };

NumberReading read_number(std::string_view typed, Decimal& value, bool is_amount) {
  const std::string lower = text::to_lower(text::trim(typed));
  const std::string_view unsigned_part =
      !lower.empty() && (lower[0] == '+' || lower[0] == '-') ? std::string_view(lower).substr(1) : lower;
  if (unsigned_part == "inf" || unsigned_part == "infinity" || unsigned_part == "nan") {
    return NumberReading::not_finite;
  }
  auto parsed = is_amount ? money::parse_typed_amount(typed) : money::parse_typed_number(typed);
  if (!parsed) return NumberReading::not_a_number;
  if (!std::isfinite(parsed->to_double())) return NumberReading::not_finite;
  value = *parsed;
  return NumberReading::finite;
}

std::string upper_tax_code(std::string_view code) {
  std::string upper = text::to_upper(text::trim(code));
  return upper.empty() ? "GST" : upper;
}

Decimal stored(double amount) { return money::to_decimal(amount); }

// Every line's tax code from its account where the line says GST (or nothing), so a line on an
// exempt income account carries no GST without the user choosing anything.
void take_tax_codes_from_accounts(db::UnitOfWork& unit, std::vector<DocumentLine>& lines) {
  for (DocumentLine& line : lines) {
    if (line.account_code.empty()) continue;
    const std::string code = text::to_upper(text::trim(line.tax_code));
    if (!code.empty() && code != "GST") continue;
    std::optional<models::Account> account = accounts::find_account(unit, line.account_code);
    line.tax_code = account && !account->gst_code.empty() ? account->gst_code : "GST";
  }
}

void check_accounts(db::UnitOfWork& unit, const std::vector<DocumentLine>& lines) {
  std::vector<std::string> codes;
  for (const DocumentLine& line : lines) codes.push_back(line.account_code);
  ledger::validate_account_codes(unit, codes, /*blank_allowed=*/true);
}

std::vector<InvoiceLine> stored_lines(const std::vector<DocumentLine>& lines) {
  std::vector<InvoiceLine> out;
  for (const DocumentLine& line : lines) {
    InvoiceLine row;
    row.description = line.description;
    row.quantity = money::amount(line.quantity);
    row.unit_price = money::amount(line.unit_price);
    row.amount = money::amount(line.amount);
    row.account_code = line.account_code;
    row.tax_code = line.tax_code;
    out.push_back(std::move(row));
  }
  return out;
}

void insert_lines(db::UnitOfWork& unit, Invoice& invoice, const std::vector<DocumentLine>& lines) {
  invoice.lines = stored_lines(lines);
  for (InvoiceLine& line : invoice.lines) {
    line.invoice_id = invoice.id;
    line.id = models::insert_invoice_line(unit, line);
  }
}

void require_contact(db::UnitOfWork& unit, long long contact_id) {
  if (contact_id <= 0 || !models::load_contact(unit, contact_id)) {
    throw InvoiceError("Choose a customer or supplier for this document.");
  }
}

std::string kind_word(const Invoice& invoice) { return invoice.kind == DocumentKind::BILL ? "Bill" : "Invoice"; }

std::string_view or_default(std::string_view given, std::string_view fallback) {
  return given.empty() ? fallback : given;
}

// Runs a change that may fail half-way; a failure rolls the whole unit back and goes on.
template <class Change>
void all_or_nothing(db::UnitOfWork& unit, Change change) {
  try {
    change();
  } catch (...) {
    unit.rollback();
    throw;
  }
}

// A stored quantity as people write it: 2, 2.5, 2.35 (never 2.0 or 2.50), with thousands grouped.
std::string quantity_text(double quantity) {
  std::string text = money::format_money(money::to_decimal(quantity), "");
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// A gross line value (cents) that splits back into `net`, with the typed price that gives it.
struct GrossOption {
  Decimal gross;
  Decimal price;
};

// The gross values that money::split_gst turns back into exactly `net`, each with a typed
// price (in cents) whose value at `quantity` is that gross; ascending.
std::vector<GrossOption> gross_options(const Decimal& net, const Decimal& quantity, const Decimal& rate) {
  std::vector<GrossOption> options;
  if (quantity.sign() <= 0) return options;
  const Decimal middle = money::money(net * (Decimal(1) + rate));
  for (int step = -2; step <= 2; ++step) {
    const Decimal gross = money::money(middle + money::CENT * step);
    if (gross.sign() < 0 || money::split_gst(gross, true, rate).net != net) continue;
    const Decimal guess = money::money(gross / quantity);
    for (int nudge : {0, -1, 1}) {
      const Decimal price = money::money(guess + money::CENT * nudge);
      if (price.sign() < 0 || money::money(quantity * price) != gross) continue;
      options.push_back({gross, price});
      break;
    }
  }
  return options;
}

// A unit price (never negative) that gives `amount` at `quantity` to the cent: the stored one when
// it does, else amount / quantity with the fewest decimals (three to six) that do.
std::string unit_price_giving(const Decimal& stored_price, const Decimal& quantity, const Decimal& amount) {
  if (quantity.sign() <= 0 || money::money(quantity * stored_price) == amount)
    return money::format_money(stored_price, "");
  Decimal price = (amount / quantity).round_to(6, Rounding::half_up);
  for (int places = 3; places <= 6; ++places) {
    const Decimal candidate = (amount / quantity).round_to(places, Rounding::half_up);
    if (money::money(quantity * candidate) == amount) {
      price = candidate;
      break;
    }
  }
  const std::string text = price.abs().to_string();
  const std::size_t point = text.find('.');
  std::string fraction = text.substr(point);
  while (fraction.size() > 3 && fraction.back() == '0') fraction.pop_back();
  return text::group_thousands(text.substr(0, point) + fraction);
}

}  // namespace

// ---- Lines and totals ----------------------------------------------------------------------

Totals compute_totals(std::vector<DocumentLine>& lines, bool gst_registered, bool gst_inclusive, const Decimal& rate) {
  Totals totals;
  for (DocumentLine& line : lines) {
    line.quantity = money::money(line.quantity);
    const Decimal entered_price = money::money(line.unit_price);
    line.tax_code = upper_tax_code(line.tax_code);
    const Decimal value = money::money(line.quantity * entered_price);
    Decimal net = value;
    Decimal gst = money::ZERO;
    Decimal unit_price = entered_price;
    if (gst_registered && line.tax_code == "GST") {
      const money::GstSplit split = money::split_gst(value, gst_inclusive, rate);
      net = split.net;
      gst = split.gst;
      // A zero quantity has no unit to divide by (build_lines never lets one through).
      if (gst_inclusive && !line.quantity.is_zero()) unit_price = money::money(net / line.quantity);
    }
    line.unit_price = unit_price;
    line.amount = net;
    line.tax_amount = gst;
    totals.subtotal += net;
    totals.tax_amount += gst;
  }
  totals.subtotal = money::money(totals.subtotal);
  totals.tax_amount = money::money(totals.tax_amount);
  totals.total = money::money(totals.subtotal + totals.tax_amount);
  totals.rate = gst_registered ? rate : money::ZERO;
  return totals;
}

std::vector<DocumentLine> build_lines(const std::vector<RawLine>& raw_lines, std::string_view default_account) {
  std::vector<DocumentLine> lines;
  int number = 0;
  for (const RawLine& raw : raw_lines) {
    std::string description = text::trim(raw.description);
    if (description.empty()) continue;
    ++number;
    DocumentLine line;
    line.description = text::cut_utf8(description, 500);

    if (!text::trim(raw.quantity).empty()) {
      Decimal quantity;
      switch (read_number(raw.quantity, quantity, false)) {
        case NumberReading::not_a_number: throw InvoiceError(line_message(number, "the quantity is not a number."));
        case NumberReading::not_finite:
          throw InvoiceError(line_message(number, "the quantity is not a finite number."));
        case NumberReading::finite: break;
      }
      // Checked as it will be stored: 0.004 rounds to 0.00, which would price (and divide) as nothing.
      if (money::money(quantity).sign() <= 0) {
        throw InvoiceError(line_message(number, "the quantity must be greater than zero."));
      }
      if (quantity > one_million) throw InvoiceError(line_message(number, "that quantity is too large."));
      line.quantity = quantity;
    }

    if (!text::trim(raw.unit_price).empty()) {
      Decimal price;
      switch (read_number(raw.unit_price, price, true)) {
        case NumberReading::not_a_number: throw InvoiceError(line_message(number, "the price is not a number."));
        case NumberReading::not_finite: throw InvoiceError(line_message(number, "the price is not a finite number."));
        case NumberReading::finite: break;
      }
      if (price.sign() < 0) {
        throw InvoiceError(line_message(number,
                                        "the price cannot be negative. For a refund or a credit, void the original "
                                        "document and issue a new one."));
      }
      if (price > one_billion) throw InvoiceError(line_message(number, "that price is too large."));
      line.unit_price = price;
    }

    const std::string own_account = text::trim(raw.account_code);
    line.account_code = own_account.empty() ? text::trim(default_account) : own_account;
    const std::string own_tax = text::trim(raw.tax_code);
    line.tax_code = own_tax.empty() ? "GST" : own_tax;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::optional<std::vector<TypedLine>> inclusive_prices_as_typed(const Invoice& invoice) {
  const Decimal rate = stored(invoice.gst_rate);
  std::vector<TypedLine> typed;
  std::vector<std::vector<GrossOption>> choices(invoice.lines.size());
  Decimal gross_wanted = stored(invoice.tax_amount);  // plus the net of every converted line, below
  Decimal gross_lowest = money::ZERO;
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
    const InvoiceLine& line = invoice.lines[i];
    TypedLine out{line.description, stored(line.quantity), stored(line.unit_price), line.account_code};
    // Only GST lines of a registered document were converted on the way in.
    if (rate.sign() > 0 && upper_tax_code(line.tax_code) == "GST") {
      choices[i] = gross_options(stored(line.amount), out.quantity, rate);
      if (choices[i].empty()) return std::nullopt;
      gross_wanted += stored(line.amount);
      gross_lowest += choices[i].front().gross;
      out.unit_price = choices[i].front().price;
    }
    typed.push_back(std::move(out));
  }
  // Where a net value has two gross values a cent apart, take the higher ones until the GST adds up.
  Decimal missing = money::money(gross_wanted - gross_lowest);
  for (std::size_t i = 0; i < choices.size() && missing.sign() > 0; ++i) {
    if (choices[i].size() < 2) continue;
    typed[i].unit_price = choices[i][1].price;
    missing = money::money(missing - (choices[i][1].gross - choices[i][0].gross));
  }
  if (!missing.is_zero()) return std::nullopt;
  return typed;
}

ShownLines lines_as_shown(const Invoice& invoice) {
  ShownLines shown;
  std::optional<std::vector<TypedLine>> typed;
  if (invoice.gst_inclusive && stored(invoice.tax_amount).sign() != 0) typed = inclusive_prices_as_typed(invoice);
  shown.include_gst = typed.has_value();
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
    const InvoiceLine& line = invoice.lines[i];
    const Decimal quantity = stored(line.quantity);
    if (typed) {
      // A converted line's value at its typed price is its net plus its GST; the others are as stored.
      const Decimal price = (*typed)[i].unit_price;
      const Decimal value =
          upper_tax_code(line.tax_code) == "GST" ? money::money(quantity * price) : stored(line.amount);
      shown.lines.push_back({unit_price_giving(price, quantity, value), value});
    } else {
      const Decimal amount = stored(line.amount);
      shown.lines.push_back({unit_price_giving(stored(line.unit_price), quantity, amount), amount});
    }
  }
  return shown;
}

// ---- Numbering ------------------------------------------------------------------------------

std::string next_number_in_sequence(const std::vector<std::string>& numbers, std::string_view stem) {
  unsigned long long highest = 0;
  for (const std::string& number : numbers) {
    if (number.size() < stem.size() || !text::starts_with_ci(number, stem)) continue;
    const std::string tail = number.substr(number.rfind('-') + 1);
    if (tail.empty() || tail.size() > 18) continue;
    if (!std::all_of(tail.begin(), tail.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) continue;
    highest = std::max(highest, std::stoull(tail));
  }
  std::string sequence = std::to_string(highest + 1);
  if (sequence.size() < 3) sequence.insert(0, 3 - sequence.size(), '0');
  return std::string(stem) + sequence;
}

std::string next_invoice_number(db::UnitOfWork& unit, std::optional<std::string> prefix, std::optional<int> year) {
  std::string chosen = text::trim(prefix ? *prefix : settings::invoice_prefix(unit));
  if (chosen.empty()) chosen = "INV";
  const int the_year = year ? *year : static_cast<int>(clock::today().year());
  const std::string stem = chosen + "-" + std::to_string(the_year) + "-";
  return next_number_in_sequence(models::invoice_numbers_with_stem(unit, stem), stem);
}

// ---- Documents --------------------------------------------------------------------------------

Invoice create_invoice(db::UnitOfWork& unit, const NewDocument& document) {
  require_contact(unit, document.contact_id);
  std::vector<DocumentLine> lines = build_lines(document.lines);
  if (lines.empty()) throw InvoiceError("Add at least one line describing what you are charging for.");
  check_accounts(unit, lines);
  take_tax_codes_from_accounts(unit, lines);
  const bool registered = settings::is_gst_registered(unit);
  const Totals totals = compute_totals(lines, registered, document.gst_inclusive, money::GST_RATE);

  Invoice invoice;
  invoice.invoice_number = next_invoice_number(unit, std::nullopt, static_cast<int>(document.date.year()));
  invoice.contact_id = document.contact_id;
  invoice.kind = document.kind;
  invoice.date = document.date;
  invoice.due_date =
      document.due_date ? *document.due_date : clock::add_days(document.date, settings::invoice_due_days(unit));
  invoice.status = document.status;
  invoice.subtotal = money::amount(totals.subtotal);
  invoice.tax_amount = money::amount(totals.tax_amount);
  invoice.total = money::amount(totals.total);
  invoice.gst_inclusive = document.gst_inclusive && registered;
  invoice.gst_rate = money::amount(totals.rate);
  invoice.notes = document.notes;
  invoice.reference = document.reference;
  invoice.id = models::insert_invoice(unit, invoice);
  insert_lines(unit, invoice, lines);

  if (document.post_now && totals.total.sign() > 0) post_invoice(unit, invoice, document.username, /*commit=*/false);
  if (!document.form_token.empty()) models::record_form_token(unit, document.form_token, invoice.id);
  if (document.commit) unit.commit();
  return invoice;
}

std::string new_form_token() { return crypto::random_hex(16); }

bool is_form_token(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<Invoice> document_made_by_form(db::UnitOfWork& unit, std::string_view token) {
  if (!is_form_token(token)) return std::nullopt;
  std::optional<long long> id = models::document_saved_by_token(unit, token);
  if (!id) return std::nullopt;
  return models::load_invoice(unit, *id);
}

void replace_draft(db::UnitOfWork& unit, Invoice& invoice, const DraftContents& contents) {
  if (is_posted(invoice)) throw InvoiceError("That document is already posted.");
  if (invoice.status == InvoiceStatus::VOID) {
    throw InvoiceError("This document is void, so it can no longer be edited. Create a new one instead.");
  }
  require_contact(unit, contents.contact_id);
  std::vector<DocumentLine> lines = build_lines(contents.lines);
  if (lines.empty()) throw InvoiceError("Add at least one line describing what you are charging for.");
  check_accounts(unit, lines);
  take_tax_codes_from_accounts(unit, lines);
  const bool registered = settings::is_gst_registered(unit);
  const Totals totals = compute_totals(lines, registered, contents.gst_inclusive, money::GST_RATE);

  invoice.contact_id = contents.contact_id;
  invoice.date = contents.date;
  invoice.due_date =
      contents.due_date ? *contents.due_date : clock::add_days(contents.date, settings::invoice_due_days(unit));
  invoice.subtotal = money::amount(totals.subtotal);
  invoice.tax_amount = money::amount(totals.tax_amount);
  invoice.total = money::amount(totals.total);
  invoice.gst_inclusive = contents.gst_inclusive && registered;
  invoice.gst_rate = money::amount(totals.rate);
  invoice.notes = contents.notes;
  invoice.reference = contents.reference;
  models::save_invoice(unit, invoice);
  models::delete_invoice_lines(unit, invoice.id);
  insert_lines(unit, invoice, lines);
  unit.commit();
}

std::string invoice_posting_note(const Invoice& invoice, bool posting_asked) {
  if (!posting_asked || is_posted(invoice) || stored(invoice.total).sign() > 0) return "";
  return " It is a draft: it adds up to nothing, so there is no entry to make in the ledger.";
}

models::JournalEntry post_invoice(db::UnitOfWork& unit, Invoice& invoice, std::string_view username, bool commit) {
  if (is_posted(invoice)) throw InvoiceError("This document has already been posted to the ledger.");
  if (invoice.status == InvoiceStatus::VOID) throw InvoiceError("A voided document cannot be posted.");
  if (invoice.lines.empty()) throw InvoiceError("This document has no lines to post.");
  const Decimal total = stored(invoice.total);
  const Decimal tax = stored(invoice.tax_amount);
  if (total.sign() <= 0) {
    throw InvoiceError(
        "This document adds up to nothing, so there is no entry to make in the ledger. Put a price "
        "on it, or keep it as a draft.");
  }

  const bool registered = settings::is_gst_registered(unit);
  const bool is_bill = invoice.kind == DocumentKind::BILL;
  std::optional<models::Contact> contact = models::load_contact(unit, invoice.contact_id);
  const std::string contact_default = contact ? text::trim(contact->default_account_code) : "";
  const std::string control_tax = registered ? "GST" : "EXEMPT";
  const std::string_view fallback_account = is_bill ? "6-9000" : FixedAccount::sales;

  std::vector<ledger::LineInput> document_lines;
  for (const InvoiceLine& line : invoice.lines) {
    ledger::LineInput input;
    input.account_code = text::trim(line.account_code);
    if (input.account_code.empty()) input.account_code = or_default(contact_default, fallback_account);
    (is_bill ? input.debit : input.credit) = stored(line.amount);
    input.description = line.description;
    input.contact_id = invoice.contact_id;
    input.tax_code = registered ? upper_tax_code(line.tax_code) : "EXEMPT";
    document_lines.push_back(std::move(input));
  }
  const bool gst_line = registered && !tax.is_zero();
  ledger::LineInput gst{.account_code = std::string(is_bill ? FixedAccount::gst_paid : FixedAccount::gst_collected),
                        .description = "GST on " + invoice.invoice_number,
                        .contact_id = invoice.contact_id,
                        .tax_code = "GST",
                        .tax_amount = tax};
  (is_bill ? gst.debit : gst.credit) = tax;
  ledger::LineInput control{.account_code = std::string(is_bill ? FixedAccount::payables : FixedAccount::receivables),
                            .description = kind_word(invoice) + " " + invoice.invoice_number,
                            .contact_id = invoice.contact_id,
                            .tax_code = control_tax};
  (is_bill ? control.credit : control.debit) = total;

  std::vector<ledger::LineInput> lines;
  if (is_bill) {
    lines = document_lines;
    if (gst_line) lines.push_back(gst);
    lines.push_back(control);
  } else {
    lines.push_back(control);
    if (gst_line) lines.push_back(gst);
    lines.insert(lines.end(), document_lines.begin(), document_lines.end());
  }

  Decimal debits = money::ZERO;
  Decimal credits = money::ZERO;
  for (const ledger::LineInput& line : lines) {
    debits += line.debit;
    credits += line.credit;
  }
  if (money::money(debits) != money::money(credits)) {
    throw InvoiceError(invoice.invoice_number + " does not balance: money in " + money::format_money(debits) +
                       " versus money out " + money::format_money(credits) + ". Check the line amounts and GST.");
  }

  models::JournalEntry entry = ledger::post_entry(
      unit, invoice.date, kind_word(invoice) + " " + invoice.invoice_number, invoice.invoice_number,
      is_bill ? models::EntryType::BILL : models::EntryType::INVOICE, lines, username, /*commit=*/false, invoice.id);
  invoice.journal_entry_id = entry.id;
  if (invoice.status == InvoiceStatus::DRAFT || invoice.status == InvoiceStatus::OVERDUE) {
    invoice.status = InvoiceStatus::SENT;
  }
  models::save_invoice(unit, invoice);
  if (commit) unit.commit();
  return entry;
}

Invoice& record_payment(db::UnitOfWork& unit, Invoice& invoice, clock::Date payment_date,
                        std::optional<std::string> amount, std::string_view bank_account, std::string_view username,
                        bool commit) {
  if (invoice.status == InvoiceStatus::VOID) throw InvoiceError("A voided document cannot be paid.");
  if (!is_posted(invoice)) throw InvoiceError("Post the document to the ledger before recording a payment.");
  const Decimal owing = balance_due(invoice);
  Decimal payment = owing;
  if (amount && !text::trim(*amount).empty()) {
    Decimal typed;
    switch (read_number(*amount, typed, true)) {
      case NumberReading::not_a_number: throw InvoiceError("Enter the payment amount as a number.");
      case NumberReading::not_finite: throw InvoiceError("Enter the payment amount as a finite number.");
      case NumberReading::finite: break;
    }
    payment = money::money(typed);
  }
  if (payment.sign() <= 0) throw InvoiceError("Enter a payment amount greater than zero.");
  if (payment > owing) {
    throw InvoiceError("The payment is more than the " + money::format_money(owing) + " still owing on " +
                       invoice.invoice_number + ".");
  }

  const bool is_bill = invoice.kind == DocumentKind::BILL;
  const std::string description = "Payment " + invoice.invoice_number;
  const std::string bank = std::string(or_default(text::trim(bank_account), FixedAccount::bank));
  ledger::LineInput money_in{.account_code = is_bill ? std::string(FixedAccount::payables) : bank,
                             .debit = payment,
                             .description = description,
                             .contact_id = invoice.contact_id};
  ledger::LineInput money_out{.account_code = is_bill ? bank : std::string(FixedAccount::receivables),
                              .credit = payment,
                              .description = description,
                              .contact_id = invoice.contact_id};
  models::JournalEntry entry =
      ledger::post_entry(unit, payment_date, "Payment for " + invoice.invoice_number, invoice.invoice_number,
                         models::EntryType::PAYMENT, {money_in, money_out}, username, /*commit=*/false, invoice.id);
  invoice.payment_entry_id = entry.id;
  invoice.amount_paid = money::amount(stored(invoice.amount_paid) + payment);
  if (balance_due(invoice).sign() <= 0) {
    invoice.status = InvoiceStatus::PAID;
    invoice.paid_date = payment_date;
  }
  models::save_invoice(unit, invoice);
  if (commit) unit.commit();
  return invoice;
}

int reverse_payments(db::UnitOfWork& unit, Invoice& invoice, std::string_view reason, std::string_view username) {
  const std::vector<long long> payments = models::live_payment_entry_ids(unit, invoice.id);
  if (payments.empty()) return 0;
  const std::string why = std::string(or_default(text::trim(reason), "Payment reversed on " + invoice.invoice_number));
  all_or_nothing(unit, [&] {
    for (long long entry_id : payments) {
      ledger::void_entry(unit, entry_id, why, username, invoice.id, /*commit=*/false);
    }
    invoice.amount_paid = 0;
    invoice.payment_entry_id.reset();
    invoice.paid_date.reset();
    if (invoice.status == InvoiceStatus::PAID) invoice.status = InvoiceStatus::SENT;
    models::save_invoice(unit, invoice);
    models::release_bank_matches(unit, invoice.id);
    unit.commit();
  });
  return static_cast<int>(payments.size());
}

void void_invoice(db::UnitOfWork& unit, Invoice& invoice, std::string_view reason, std::string_view username) {
  if (invoice.status == InvoiceStatus::VOID) throw InvoiceError("That document is already void.");
  if (!stored(invoice.amount_paid).is_zero() || !models::live_payment_entry_ids(unit, invoice.id).empty()) {
    throw InvoiceError(
        "Reverse the payment on this document before voiding it - the ledger has already recorded money moving.");
  }
  all_or_nothing(unit, [&] {
    if (invoice.journal_entry_id) {
      std::optional<models::JournalEntry> entry = models::load_entry(unit, *invoice.journal_entry_id);
      if (entry && entry->status == models::EntryStatus::POSTED) {
        const std::string why = std::string(or_default(text::trim(reason), "Voided " + invoice.invoice_number));
        ledger::void_entry(unit, entry->id, why, username, std::nullopt, /*commit=*/false);
      }
    }
    invoice.status = InvoiceStatus::VOID;
    models::save_invoice(unit, invoice);
    unit.commit();
  });
}

// ---- What is owed ------------------------------------------------------------------------------

Decimal contact_balance(db::UnitOfWork& unit, long long contact_id, DocumentKind kind) {
  Decimal sum = money::ZERO;
  for (const models::OwedAmountGroup& group : models::owed_amount_groups(unit, kind, contact_id)) {
    sum += (stored(group.total) - stored(group.amount_paid)) * Decimal(group.count);
  }
  return money::money(sum);
}

std::map<long long, Decimal> contact_balances(db::UnitOfWork& unit, DocumentKind kind) {
  std::map<long long, Decimal> sums;
  for (const models::OwedAmountGroup& group : models::owed_amount_groups(unit, kind)) {
    auto [at, inserted] = sums.try_emplace(group.contact_id, money::ZERO);
    at->second += (stored(group.total) - stored(group.amount_paid)) * Decimal(group.count);
  }
  for (auto& [id, sum] : sums) sum = money::money(sum);
  return sums;
}

// ---- Derived values and the status refresh -----------------------------------------------------

Decimal balance_due(const Invoice& invoice) {
  return money::money(stored(invoice.total) - stored(invoice.amount_paid));
}

bool is_posted(const Invoice& invoice) { return invoice.journal_entry_id.has_value(); }

bool is_overdue(const Invoice& invoice, clock::Date today) {
  const bool open = invoice.status == InvoiceStatus::SENT || invoice.status == InvoiceStatus::OVERDUE;
  return open && is_posted(invoice) && clock::days_since_epoch(invoice.due_date) < clock::days_since_epoch(today) &&
         balance_due(invoice).sign() > 0;
}

long days_overdue(const Invoice& invoice, clock::Date today) {
  if (!is_overdue(invoice, today)) return 0;
  return clock::days_since_epoch(today) - clock::days_since_epoch(invoice.due_date);
}

std::string status_label(const Invoice& invoice, clock::Date today) {
  if ((invoice.status == InvoiceStatus::SENT || invoice.status == InvoiceStatus::DRAFT) && is_overdue(invoice, today)) {
    return "Overdue";
  }
  return std::string(models::invoice_status_label(invoice.status));
}

std::string gst_label(const Invoice& invoice) {
  if (stored(invoice.tax_amount).is_zero()) return "No GST";
  return invoice.gst_inclusive ? "GST inclusive" : "GST added (15%)";
}

namespace {
InvoiceStatus status_for_today(const Invoice& invoice, clock::Date today) {
  InvoiceStatus wanted = invoice.status;
  if (invoice.status == InvoiceStatus::SENT && is_overdue(invoice, today)) wanted = InvoiceStatus::OVERDUE;
  // Older books may hold an unposted OVERDUE document: it goes back to being a draft.
  if (invoice.status == InvoiceStatus::OVERDUE && !is_overdue(invoice, today)) {
    wanted = is_posted(invoice) ? InvoiceStatus::SENT : InvoiceStatus::DRAFT;
  }
  return wanted;
}
}  // namespace

bool status_is_stale(const Invoice& invoice, clock::Date today) {
  return status_for_today(invoice, today) != invoice.status;
}

bool refresh_status(db::UnitOfWork& unit, Invoice& invoice, clock::Date today) {
  const InvoiceStatus wanted = status_for_today(invoice, today);
  if (wanted == invoice.status) return false;
  invoice.status = wanted;
  models::save_invoice_status(unit, invoice.id, wanted);
  return true;
}

// ---- Reading and records -----------------------------------------------------------------------

std::optional<Invoice> find_invoice(db::UnitOfWork& unit, long long id) { return models::load_invoice(unit, id); }

json invoice_record(const Invoice& invoice, const std::optional<models::Contact>& contact, clock::Date today) {
  json lines = json::array();
  const ShownLines shown = lines_as_shown(invoice);
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
    const InvoiceLine& line = invoice.lines[i];
    lines.push_back({{"id", line.id},
                     {"shown_unit_price", shown.lines[i].unit_price},
                     {"shown_amount", money::amount(shown.lines[i].amount)},
                     {"description", line.description},
                     {"quantity", line.quantity},
                     {"quantity_text", quantity_text(line.quantity)},
                     {"unit_price", line.unit_price},
                     {"amount", line.amount},
                     {"account_code", line.account_code},
                     {"tax_code", line.tax_code}});
  }
  auto optional_id = [](const std::optional<long long>& id) -> json { return id ? json(*id) : json(nullptr); };
  return json{{"id", invoice.id},
              {"invoice_number", invoice.invoice_number},
              {"contact_id", invoice.contact_id},
              {"kind", std::string(models::document_kind_name(invoice.kind))},
              {"kind_label", kind_word(invoice)},
              {"is_bill", invoice.kind == DocumentKind::BILL},
              {"date", clock::format_iso(invoice.date)},
              {"due_date", clock::format_iso(invoice.due_date)},
              {"status", std::string(models::invoice_status_name(invoice.status))},
              {"status_label", status_label(invoice, today)},
              {"subtotal", invoice.subtotal},
              {"tax_amount", invoice.tax_amount},
              {"total", invoice.total},
              {"amount_paid", invoice.amount_paid},
              {"balance_due", money::amount(balance_due(invoice))},
              {"gst_inclusive", invoice.gst_inclusive},
              {"gst_rate", invoice.gst_rate},
              {"gst_label", gst_label(invoice)},
              {"prices_include_gst", shown.include_gst},
              {"notes", invoice.notes},
              {"reference", invoice.reference},
              {"paid_date", invoice.paid_date ? json(clock::format_iso(*invoice.paid_date)) : json(nullptr)},
              {"journal_entry_id", optional_id(invoice.journal_entry_id)},
              {"payment_entry_id", optional_id(invoice.payment_entry_id)},
              {"is_posted", is_posted(invoice)},
              {"is_overdue", is_overdue(invoice, today)},
              {"days_overdue", days_overdue(invoice, today)},
              {"created_at", invoice.created_at},
              {"updated_at", invoice.updated_at},
              {"lines", std::move(lines)},
              {"contact", contact ? contacts::contact_record(*contact) : json(nullptr)}};
}

DocumentList list_documents(db::UnitOfWork& unit, DocumentKind kind, std::string_view filter, clock::Date today,
                            int limit) {
  models::DocumentFilter chosen = models::DocumentFilter::all;
  if (filter == "open") chosen = models::DocumentFilter::open;
  if (filter == "draft") chosen = models::DocumentFilter::draft;
  if (filter == "paid") chosen = models::DocumentFilter::paid;
  if (filter == "overdue") chosen = models::DocumentFilter::overdue;
  DocumentList list;
  list.rows = models::load_document_rows(unit, kind, chosen, today, limit);
  for (const models::DocumentRow& row : list.rows) {
    const Invoice& invoice = row.invoice;
    list.amount += stored(invoice.total);
    if (invoice.status == InvoiceStatus::SENT || invoice.status == InvoiceStatus::OVERDUE) {
      list.outstanding += balance_due(invoice);
    }
    if (is_overdue(invoice, today)) list.overdue += balance_due(invoice);
  }
  list.amount = money::money(list.amount);
  list.outstanding = money::money(list.outstanding);
  list.overdue = money::money(list.overdue);
  return list;
}

json document_row_record(const models::DocumentRow& row, clock::Date today) {
  json record = invoice_record(row.invoice, std::nullopt, today);
  record.erase("lines");
  models::Contact contact;
  contact.id = row.invoice.contact_id;
  contact.name = row.contact_name;
  contact.company_name = row.contact_company;
  record["contact"] = json{{"id", contact.id},
                           {"name", contact.name},
                           {"company_name", contact.company_name},
                           {"display_name", contact.display_name()}};
  return record;
}

json invoice_status_labels() {
  json labels = json::object();
  for (InvoiceStatus status : models::invoice_statuses()) {
    labels[std::string(models::invoice_status_name(status))] = std::string(models::invoice_status_label(status));
  }
  return labels;
}

}  // namespace quorva::invoices
