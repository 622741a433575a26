#include "services/tax/fbt/fbt.hpp"

#include <set>

#include "core/text.hpp"
#include "services/books/money/money.hpp"
#include "services/pdf/pdf.hpp"

namespace quorva::fbt {

using nlohmann::json;

namespace {

constexpr std::size_t name_limit = 200;
constexpr std::size_t description_limit = 500;

const Rate& single_rate() { return rates().front(); }

const Rate* find_rate(std::string_view code) {
  for (const Rate& rate : rates()) {
    if (rate.code == code) return &rate;
  }
  return nullptr;
}

const Choice* find_type(std::string_view code) {
  for (const Choice& type : benefit_types()) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

// "63.93" for 0.6393.
std::string percent_text(const Decimal& rate) { return money::format_money(rate * Decimal(100), ""); }

// The lower-case form of one code point among the Latin letters names are written in: ASCII,
// Latin-1 (À to Þ but ×) and Latin Extended-A (Ā ā, Ē ē, Ī ī, Ō ō, Ū ū and the rest of the pairs).
char32_t lower_latin(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;  // Ÿ
  const bool even_pairs = (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((even_pairs && c % 2 == 0) || (odd_pairs && c % 2 == 1)) return c + 1;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A plain row of the IR4 table: label and a figure that is not money.
std::string figure_row(std::string_view label, const std::string& value) {
  return "<tr><td>" + pdf::escape(label) + "</td><td class=\"num\">" + pdf::escape(value) + "</td></tr>\n";
}

}  // namespace

const std::vector<Rate>& rates() {
  static const std::vector<Rate> table = {{"SINGLE", "Single rate", Decimal::scaled(6393, -4)},
                                          {"POOLED", "Pooled rate", Decimal::scaled(4925, -4)}};
  return table;
}

const std::vector<Choice>& benefit_types() {
  static const std::vector<Choice> table = {
      {"MOTOR_VEHICLE", "Motor vehicle available for private use"},
      {"LOW_INTEREST_LOAN", "Low-interest or interest-free loan"},
      {"FREE_GOODS", "Free or discounted goods and services"},
      {"SUBSIDISED_TRANSPORT", "Subsidised transport"},
      {"MEMBERSHIP", "Gym, club or professional membership"},
      {"OTHER", "Other taxable benefit"},
  };
  return table;
}

Decimal rate_of(std::string_view code) {
  const Rate* rate = find_rate(code);
  return (rate ? *rate : single_rate()).rate;
}

std::string type_label(std::string_view code) {
  const Choice* type = find_type(code);
  return type ? type->label : std::string(code);
}

std::string quarter_label(int quarter) {
  switch (quarter) {
    case 1: return "1 April - 30 June";
    case 2: return "1 July - 30 September";
    case 3: return "1 October - 31 December";
    case 4: return "1 January - 31 March";
    default: return "Quarter " + std::to_string(quarter);
  }
}

TaxQuarter quarter_of(clock::Date date) {
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  if (month <= 3) return {4, year};
  return {static_cast<int>((month - 4) / 3 + 1), year + 1};
}

Decimal fbt_due(const FbtBenefit& benefit) {
  return money::money(money::to_decimal(benefit.taxable_value) * rate_of(benefit.fbt_rate));
}

FbtBenefit record_benefit(db::UnitOfWork& unit, const BenefitForm& form, clock::Date today) {
  FbtBenefit benefit;
  benefit.employee_name = text::cut_utf8(text::trim(form.employee_name), name_limit);
  if (benefit.employee_name.empty()) throw FbtError("Enter the name of the employee who received the benefit.");

  // A benefit of nothing, or a negative one, would quietly lower the FBT of the quarter.
  std::optional<Decimal> value = money::parse_typed_amount(form.taxable_value);
  try {
    if (value) value = money::money(*value);
  } catch (const DecimalOverflow&) {
    value.reset();
  }
  if (!value || value->sign() <= 0) {
    throw FbtError("Enter the taxable value of the benefit as an amount above zero, such as 1,250.00.");
  }
  benefit.taxable_value = money::amount(*value);

  benefit.benefit_type = find_type(form.benefit_type) ? form.benefit_type : "OTHER";
  benefit.fbt_rate = find_rate(form.fbt_rate) ? form.fbt_rate : single_rate().code;
  benefit.date_provided = clock::parse_iso_date(text::trim(form.date_provided)).value_or(today);
  const TaxQuarter filed_under = quarter_of(benefit.date_provided);
  benefit.quarter = filed_under.quarter;
  benefit.tax_year = filed_under.tax_year;
  benefit.description = text::cut_utf8(text::trim(form.description), description_limit);
  benefit.notes = text::trim(form.notes);
  benefit.id = models::insert_fbt_benefit(unit, benefit);
  unit.commit();
  return benefit;
}

bool remove_benefit(db::UnitOfWork& unit, long long id) {
  if (!models::delete_fbt_benefit(unit, id)) return false;
  unit.commit();
  return true;
}

YearRegister year_register(db::UnitOfWork& unit, int tax_year) {
  YearRegister view;
  view.tax_year = tax_year;
  view.benefits = models::load_fbt_benefits_of_year(unit, tax_year);
  for (int quarter = 1; quarter <= 4; ++quarter) {
    QuarterTotal& total = view.totals[quarter - 1];
    total.quarter = quarter;
    total.label = quarter_label(quarter);
  }
  std::array<Decimal, 4> values{}, fbt{};
  for (const FbtBenefit& benefit : view.benefits) {
    if (benefit.quarter < 1 || benefit.quarter > 4) continue;  // only rows written by hand fall outside
    const int index = benefit.quarter - 1;
    values[index] += money::to_decimal(benefit.taxable_value);
    fbt[index] += fbt_due(benefit);
    ++view.totals[index].count;
  }
  for (int index = 0; index < 4; ++index) {
    view.totals[index].value = money::money(values[index]);
    view.totals[index].fbt = money::money(fbt[index]);
  }
  return view;
}

std::string employee_key(std::string_view name) {
  const std::string trimmed = text::trim(name);
  std::string key;
  key.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const unsigned char lead = static_cast<unsigned char>(trimmed[i]);
    const std::size_t width = lead < 0x80           ? 1
                              : (lead >> 5) == 0x6  ? 2
                              : (lead >> 4) == 0xE  ? 3
                              : (lead >> 3) == 0x1E ? 4
                                                    : 1;
    if (width == 1 || i + width > trimmed.size()) {  // ASCII, or a byte that starts no character
      key += lead < 0x80 ? static_cast<char>(lower_latin(lead)) : trimmed[i];
      ++i;
      continue;
    }
    char32_t c = lead & (width == 2 ? 0x1F : width == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < width; ++k) c = (c << 6) | (static_cast<unsigned char>(trimmed[i + k]) & 0x3F);
    append_utf8(key, lower_latin(c));
    i += width;
  }
  return key;
}

QuarterFigures quarter_figures(db::UnitOfWork& unit, int quarter, int tax_year) {
  QuarterFigures figures;
  figures.quarter = quarter;
  figures.tax_year = tax_year;
  std::set<std::string> employees;
  std::set<std::string> codes;
  Decimal value = money::ZERO, payable = money::ZERO;
  for (const FbtBenefit& benefit : models::load_fbt_benefits_of_quarter(unit, quarter, tax_year)) {
    value += money::to_decimal(benefit.taxable_value);
    payable += fbt_due(benefit);
    employees.insert(employee_key(benefit.employee_name));
    codes.insert(find_rate(benefit.fbt_rate) ? benefit.fbt_rate : single_rate().code);
    ++figures.benefit_count;
  }
  figures.total_value = money::money(value);
  figures.fbt_payable = money::money(payable);
  figures.num_employees = static_cast<long long>(employees.size());
  for (const Rate& rate : rates()) {
    if (codes.count(rate.code)) figures.rates_used.push_back(rate.code);
  }
  return figures;
}

std::string payable_label(const std::vector<std::string>& rates_used) {
  std::string named;
  for (const Rate& rate : rates()) {
    bool used = false;
    for (const std::string& code : rates_used) used = used || code == rate.code;
    if (!used) continue;
    if (!named.empty()) named += " and ";
    named += text::to_lower(rate.label) + " " + percent_text(rate.rate) + "%";
  }
  if (named.empty()) named = text::to_lower(single_rate().label) + " " + percent_text(single_rate().rate) + "%";
  return "FBT payable (" + named + ")";
}

std::string ir4_body(const QuarterFigures& figures) {
  std::string html = "<h2>Fringe benefit tax</h2>\n<table>\n";
  html += figure_row("Quarter", std::to_string(figures.quarter));
  html += figure_row("Tax year ending 31 March", std::to_string(figures.tax_year));
  html += figure_row("Employees receiving benefits", std::to_string(figures.num_employees));
  html += pdf::amount_row("Total taxable value of benefits", figures.total_value);
  html += pdf::amount_row(payable_label(figures.rates_used), figures.fbt_payable, pdf::RowStyle::total);
  html += "</table>\n";
  html +=
      "<div class=\"notice\">Third-party access to FBT information and the alternate-rate calculation are not "
      "covered here. File on myIR, and check the rate with your accountant.</div>\n";
  return html;
}

json benefit_record(const FbtBenefit& benefit) {
  const Rate* rate = find_rate(benefit.fbt_rate);
  const Rate& applied = rate ? *rate : single_rate();
  return {{"id", benefit.id},
          {"employee_name", benefit.employee_name},
          {"benefit_type", benefit.benefit_type},
          {"type_label", type_label(benefit.benefit_type)},
          {"description", benefit.description},
          {"date_provided", clock::format_iso(benefit.date_provided)},
          {"taxable_value", money::amount(benefit.taxable_value)},
          {"fbt_rate", benefit.fbt_rate},
          {"rate_label", applied.label},
          {"rate_percent", percent_text(applied.rate)},
          {"fbt_due", money::amount(fbt_due(benefit))},
          {"quarter", benefit.quarter},
          {"quarter_label", quarter_label(benefit.quarter)},
          {"tax_year", benefit.tax_year},
          {"notes", benefit.notes},
          {"created_at", benefit.created_at}};
}

json quarter_total_record(const QuarterTotal& total) {
  return {{"quarter", total.quarter},
          {"label", total.label},
          {"value", money::amount(total.value)},
          {"fbt", money::amount(total.fbt)},
          {"count", total.count}};
}

json rates_record() {
  json records = json::array();
  for (const Rate& rate : rates()) {
    records.push_back({{"code", rate.code}, {"label", rate.label}, {"percent", percent_text(rate.rate)}});
  }
  return records;
}

json benefit_types_record() {
  json records = json::array();
  for (const Choice& type : benefit_types()) records.push_back({{"code", type.code}, {"label", type.label}});
  return records;
}

json quarters_record() {
  json records = json::array();
  for (int quarter = 1; quarter <= 4; ++quarter) {
    records.push_back({{"number", quarter}, {"label", quarter_label(quarter)}});
  }
  return records;
}

}  // namespace quorva::fbt
