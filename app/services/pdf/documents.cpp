#include "services/pdf/documents.hpp"

#include "core/identity.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/books/money/money.hpp"
#include "services/pdf/pdf.hpp"

namespace quorva::pdf {

namespace {

constexpr std::string_view middle_dot = " \u00B7 ";

// Joins the non-empty parts with " · ".
std::string joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += middle_dot;
    out += part;
  }
  return out;
}

// A typed address on one line: its lines joined with ", ".
std::string one_line(std::string_view address) {
  std::string out;
  for (const std::string& line : text::split(text::replace_all(std::string(address), "\r", ""), '\n')) {
    std::string trimmed = text::trim(line);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ", ";
    out += trimmed;
  }
  return out;
}

const char* const stylesheet = R"CSS(
@page { size: A4; margin: 18mm 16mm 20mm 16mm; }
* { box-sizing: border-box; }
body { font-family: "Inter", "Helvetica Neue", Arial, sans-serif; color: #1F1E1A; font-size: 10pt; line-height: 1.55; margin: 0; }
h1 { font-size: 19pt; font-weight: 700; color: #1A3A2A; letter-spacing: -0.2px; margin: 0 0 2px 0; }
h2 { font-size: 11pt; font-weight: 600; color: #1A3A2A; text-transform: uppercase; letter-spacing: 0.08em;
     margin: 22px 0 8px 0; border-bottom: 1px solid #E2DDD1; padding-bottom: 5px; break-after: avoid; }
p { margin: 0 0 8px 0; }
.muted { color: #6A6760; }
.small { font-size: 8.5pt; }
.tiny { font-size: 7.5pt; color: #8A857A; }
.brandbar { display: flex; justify-content: space-between; align-items: flex-start;
            border-bottom: 2.5px solid #1A3A2A; padding-bottom: 14px; margin-bottom: 22px; }
.brandbar .name { font-size: 15pt; font-weight: 700; color: #1A3A2A; }
.brandbar .tag { font-size: 8.5pt; color: #6A6760; }
.brandbar .right { text-align: right; font-size: 9pt; margin-left: 14px; }
.card { background: #FAF9F3; border: 1px solid #E2DDD1; border-radius: 6px; padding: 12px 14px; }
.grid2 { display: flex; margin-bottom: 18px; }
.grid2 > * { flex: 1 1 0; margin-right: 14px; }
.grid2 > *:last-child { margin-right: 0; }
table { width: 100%; border-collapse: collapse; margin-bottom: 16px; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
th { text-align: left; font-size: 8pt; text-transform: uppercase; letter-spacing: 0.06em; color: #6A6760;
     font-weight: 600; padding: 7px 9px; border-bottom: 1.5px solid #D9D3C6; background: #F7F5EE; }
td { padding: 7px 9px; border-bottom: 1px solid #EDE9DF; font-size: 9.5pt; vertical-align: top; }
th.num, td.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr.total td, tr.total th { font-weight: 700; border-top: 1.5px solid #1A3A2A; border-bottom: 1.5px solid #1A3A2A;
                           background: #F7F5EE; }
tr.sub td, tr.sub th { font-weight: 600; background: #FBF9F4; }
.paid { color: #306D49; font-weight: 700; }
.due { color: #A23B32; font-weight: 700; }
.badge { display: inline-block; padding: 1px 8px; border-radius: 10px; font-size: 8pt; background: #EDF3EF;
         color: #1A3A2A; border: 1px solid #D6E4DB; }
.amount-box { text-align: right; }
.amount-box .label { font-size: 8pt; text-transform: uppercase; letter-spacing: 0.08em; color: #6A6760; }
.amount-box .value { font-size: 16pt; font-weight: 700; color: #1A3A2A; }
.footer { margin-top: 26px; border-top: 1px solid #E2DDD1; padding-top: 10px; font-size: 7.5pt; color: #8A857A; }
.notice { background: #FAF4E6; border-left: 3px solid #C9A227; padding: 9px 12px; font-size: 8.5pt; margin-bottom: 14px; }
.notes { background: #F7F5EE; border-radius: 6px; padding: 10px 12px; font-size: 9pt; }
)CSS";

}  // namespace

CompanyBlock company_block(db::UnitOfWork& unit) {
  using settings::SettingKey;
  auto read = [&](std::string_view key) { return text::trim(settings::get(unit, key)); };
  CompanyBlock company;
  company.name = read(SettingKey::company_name);
  if (company.name.empty()) company.name = "Your business";
  company.nzbn = read(SettingKey::company_nzbn);
  company.gst_number = read(SettingKey::company_gst_number);
  company.address = read(SettingKey::company_address);
  company.email = read(SettingKey::company_email);
  company.phone = read(SettingKey::company_phone);
  return company;
}

const std::string& report_stylesheet() {
  static const std::string css = stylesheet;
  return css;
}

std::string report_html(const CompanyBlock& company, std::string_view title, std::string_view subtitle,
                        std::string_view body_html, std::string_view footer) {
  const std::string name = company.name.empty() ? std::string(identity::product_name) : company.name;
  std::string tag = joined({one_line(company.address), company.email, company.phone});
  if (tag.empty()) tag = identity::tagline;
  const std::string registered = joined({company.nzbn.empty() ? "" : "NZBN " + company.nzbn,
                                         company.gst_number.empty() ? "" : "GST " + company.gst_number});
  const std::string program_line = joined({std::string(identity::product_name) + " v" + std::string(identity::version),
                                           std::string(identity::maker), std::string(identity::maker_url)});

  std::string html;
  html.reserve(body_html.size() + report_stylesheet().size() + 2048);
  html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html += escape(title);
  html += "</title>\n<style>";
  html += report_stylesheet();
  html += "</style>\n</head>\n<body>\n<div class=\"brandbar\">\n  <div>\n    <div class=\"name\">";
  html += escape(name);
  html += "</div>\n    <div class=\"tag\">";
  html += escape(tag);
  html += "</div>\n";
  if (!registered.empty()) html += "    <div class=\"tiny\">" + escape(registered) + "</div>\n";
  html += "  </div>\n  <div class=\"right\">\n    <h1>";
  html += escape(title);
  html += "</h1>\n    <div class=\"muted small\">";
  html += escape(subtitle);
  html += "</div>\n  </div>\n</div>\n";
  html += body_html;
  html += "\n<div class=\"footer\">\n";
  if (!footer.empty()) html += "  <div>" + escape(footer) + "</div>\n";
  html += "  <div>" + escape(program_line) + "</div>\n</div>\n</body>\n</html>\n";
  return html;
}

std::string report_pdf(const CompanyBlock& company, std::string_view title, std::string_view subtitle,
                       std::string_view body_html, std::string_view footer) {
  return render(report_html(company, title, subtitle, body_html, footer));
}

std::string escape(std::string_view text) { return text::html_escape(text); }

std::string document_money(const Decimal& amount, bool blank_when_zero) {
  const Decimal rounded = money::money(amount);
  if (rounded.is_zero()) return blank_when_zero ? "\u2014" : "$0.00";
  if (rounded < money::ZERO) return "(" + money::format_money(-rounded) + ")";
  return money::format_money(rounded);
}

std::string amount_row(std::string_view label, const Decimal& amount, RowStyle style, bool blank_when_zero) {
  std::string row = style == RowStyle::total ? "<tr class=\"total\">"
                    : style == RowStyle::sub ? "<tr class=\"sub\">"
                                             : "<tr>";
  row += "<td>" + escape(label) + "</td><td class=\"num\">" + document_money(amount, blank_when_zero) + "</td></tr>\n";
  return row;
}

std::string muted_row(std::string_view text, int columns) {
  return "<tr><td class=\"muted\" colspan=\"" + std::to_string(columns) + "\">" + escape(text) + "</td></tr>\n";
}

std::string safe_file_stem(std::string_view text) {
  std::string out;
  bool in_run = false;
  for (char c : text) {
    const bool safe =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (safe) {
      out.push_back(c);
      in_run = false;
    } else if (!in_run) {
      out.push_back('_');
      in_run = true;
    }
  }
  return out.empty() ? "document" : out;
}

std::string content_disposition(bool attachment, std::string_view file_name) {
  std::string_view stem = file_name;
  std::string extension;
  if (std::size_t dot = file_name.rfind('.'); dot != std::string_view::npos) {
    stem = file_name.substr(0, dot);
    extension = "." + safe_file_stem(file_name.substr(dot + 1));
  }
  return std::string(attachment ? "attachment" : "inline") + "; filename=\"" + safe_file_stem(stem) + extension + "\"";
}

}  // namespace quorva::pdf
