// Report documents and the helpers PDF routes share: the company block from real settings,
// the report skeleton, money as documents write it, and safe download names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/identity.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/books/money/money.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/pdf/documents.hpp"
#include "services/pdf/pdf.hpp"
#include "services/pdf/process.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

using namespace std::chrono_literals;
using settings::SettingKey;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The text between the brandbar's opening tag and the title: the business side.
std::string business_side(const std::string& html) {
  const std::size_t start = html.find("<div class=\"brandbar\">");
  return html.substr(start, html.find("<div class=\"right\">") - start);
}

TEST(PdfDocuments, CompanyBlockReadsTheSettingsTrimmed) {
  testing::TempFolder folder;
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  migrations::run_migrations(pool);
  db::UnitOfWork unit(pool);
  EXPECT_EQ("Your business", pdf::company_block(unit).name);
  settings::set(unit, SettingKey::company_name, "  Tui Studio  ");
  settings::set(unit, SettingKey::company_gst_number, " 123-456-789 ");
  settings::set(unit, SettingKey::company_phone, "04 123 4567");
  const pdf::CompanyBlock company = pdf::company_block(unit);
  EXPECT_EQ("Tui Studio", company.name);
  EXPECT_EQ("123-456-789", company.gst_number);
  EXPECT_EQ("04 123 4567", company.phone);
  EXPECT_EQ("", company.address);
}

TEST(PdfDocuments, BrandbarShowsWhatTheBusinessHasGiven) {
  struct Case {
    pdf::CompanyBlock company;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::string tagline(identity::tagline);
  const std::vector<Case> cases = {
      {{"Tui Studio", "", "", "", "", ""}, {tagline}, {"class=\"tiny\"", "NZBN", "GST"}},
      {{"Tui Studio", "", "123-456-789", "", "", ""}, {tagline, "<div class=\"tiny\">GST 123-456-789</div>"}, {"NZBN"}},
      {{"Tui Studio", "9429041234567", "123-456-789", "12 Cuba Street\nWellington", "hi@tui.example", "04 123 4567"},
       {"12 Cuba Street, Wellington \u00B7 hi@tui.example \u00B7 04 123 4567",
        "NZBN 9429041234567 \u00B7 GST 123-456-789"},
       {tagline}},
      {{"", "", "", "", "", "021 555"}, {"<div class=\"name\">Quorva</div>", ">021 555<"}, {tagline}},
      {{"Kea & Co <Ltd>", "", "", "Unit 3 & 4 <rear>", "", ""},
       {"Kea &amp; Co &lt;Ltd&gt;", "Unit 3 &amp; 4 &lt;rear&gt;"},
       {"<Ltd>", "<rear>"}},
  };
  for (const Case& item : cases) {
    const std::string side = business_side(pdf::report_html(item.company, "Title", "Sub", ""));
    for (const std::string& text : item.shown) EXPECT_TRUE(contains(side, text)) << text << "\n" << side;
    for (const std::string& text : item.hidden) EXPECT_FALSE(contains(side, text)) << text << "\n" << side;
  }
}

TEST(PdfDocuments, ReportSkeletonHoldsTitleBodyAndFooter) {
  const pdf::CompanyBlock company{"Tui Studio", "", "", "", "", ""};
  const std::string html = pdf::report_html(company, "Profit & loss", "1 April <2026>", "<table id=\"body\"></table>");
  EXPECT_EQ(0u, html.find("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_TRUE(contains(html, "<meta charset=\"utf-8\">"));
  EXPECT_TRUE(contains(html, "@page { size: A4; margin: 18mm 16mm 20mm 16mm; }"));
  EXPECT_TRUE(contains(html, "<h1>Profit &amp; loss</h1>"));
  EXPECT_TRUE(contains(html, "<div class=\"muted small\">1 April &lt;2026&gt;</div>"));
  EXPECT_TRUE(contains(html, "<table id=\"body\"></table>")) << "the body is markup, kept as given";
  EXPECT_TRUE(contains(html, "<div>Working paper generated from your own accounting records.</div>"));
  const std::string program =
      "Quorva v" + std::string(identity::version) + " \u00B7 Halvora Ltd \u00B7 " + std::string(identity::maker_url);
  EXPECT_TRUE(contains(html, "<div>" + program + "</div>"));

  const std::string plain = pdf::report_html(company, "Audit trail", "", "", "");
  EXPECT_TRUE(contains(plain, "<div class=\"footer\">\n  <div>" + program + "</div>\n</div>"))
      << "no empty footer line";
}

TEST(PdfDocuments, MoneyIsWrittenTheWayDocumentsWriteIt) {
  struct Case {
    const char* amount;
    bool blank_when_zero;
    const char* expected;
  };
  const Case cases[] = {
      {"0", false, "$0.00"},
      {"0", true, "\u2014"},
      {"0.004", true, "\u2014"},
      {"-0.001", false, "$0.00"},
      {"123.4", false, "$123.40"},
      {"-123.40", false, "($123.40)"},
      {"-1234.505", true, "($1,234.51)"},
      {"1234567.891", false, "$1,234,567.89"},
      {"2.345", false, "$2.35"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.expected, pdf::document_money(money::to_decimal(item.amount), item.blank_when_zero)) << item.amount;
  }
  EXPECT_EQ("<tr class=\"total\"><td>GST to pay &amp; more</td><td class=\"num\">$0.00</td></tr>\n",
            pdf::amount_row("GST to pay & more", money::ZERO, pdf::RowStyle::total));
  EXPECT_EQ("<tr class=\"sub\"><td>Rent</td><td class=\"num\">\u2014</td></tr>\n",
            pdf::amount_row("Rent", money::ZERO, pdf::RowStyle::sub, true));
  EXPECT_EQ("<tr><td class=\"muted\" colspan=\"2\">No income recorded in this period</td></tr>\n",
            pdf::muted_row("No income recorded in this period"));
}

TEST(PdfDocuments, DownloadNamesHoldOnlySafeCharacters) {
  struct Case {
    std::string number;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"INV-2026-001", "INV-2026-001"},
      {"A/B-2026-001", "A_B-2026-001"},
      {"INV 2026 // 7", "INV_2026_7"},
      {"../../etc/passwd", "_etc_passwd"},
      {"x\"; filename=evil.exe", "x_filename_evil_exe"},
      {"A\r\nSet-Cookie: s=1", "A_Set-Cookie_s_1"},
      {"Fa\u0301ktura-\u00E9t\u00E9", "Fa_ktura-_t_"},
      {"", "document"},
      {"///", "_"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(item.expected, pdf::safe_file_stem(item.number)) << item.number;
    EXPECT_EQ("inline; filename=\"" + item.expected + ".pdf\"", pdf::content_disposition(false, item.number + ".pdf"))
        << item.number;
  }
  EXPECT_EQ("attachment; filename=\"IR4-Q1-2026.pdf\"", pdf::content_disposition(true, "IR4-Q1-2026.pdf"));
}

TEST(PdfDocuments, ReportPdfPrintsTextAsTyped) {
  ASSERT_TRUE(pdf::available().works) << pdf::available().reason;
  testing::TempFolder folder;
  const pdf::CompanyBlock company{"Kea & Co <Ltd>", "", "123-456-789", "Unit 3 & 4 <rear>", "", ""};
  const std::string body =
      "<h2>Result</h2><table>" +
      pdf::amount_row("GST refund due (Box 15)", money::to_decimal("123.40"), pdf::RowStyle::total) + "</table>";
  const std::string bytes = pdf::report_pdf(company, "GST return summary", "01 April 2026 to 31 May 2026", body,
                                            "Working paper only - file the return itself on myIR.");
  ASSERT_EQ(0u, bytes.rfind("%PDF-", 0));
  std::ofstream(folder.path / "report.pdf", std::ios::binary) << bytes;
  pdf::ChildRun text = pdf::run_child({"/usr/bin/pdftotext", (folder.path / "report.pdf").string(), "-"}, "", 60s);
  ASSERT_TRUE(text.succeeded()) << "install poppler-utils: " << text.start_error;
  for (const char* shown :
       {"Kea & Co <Ltd>", "Unit 3 & 4 <rear>", "GST 123-456-789", "GST return summary", "01 April 2026 to 31 May 2026",
        "GST refund due (Box 15)", "$123.40", "Working paper only - file the return itself on myIR."}) {
    EXPECT_TRUE(contains(text.output, shown)) << shown << "\n" << text.output;
  }
  // A picture of the skeleton for a person to look at, when the build says where artefacts go.
  if (const char* artefacts = std::getenv("QUORVA_ARTEFACTS"); artefacts && *artefacts) {
    std::filesystem::create_directories(artefacts);
    pdf::run_child({"/usr/bin/pdftoppm", "-png", "-r", "80", "-singlefile", (folder.path / "report.pdf").string(),
                    (std::filesystem::path(artefacts) / "report-pdf").string()},
                   "", 60s);
  }
}

}  // namespace
}  // namespace quorva
