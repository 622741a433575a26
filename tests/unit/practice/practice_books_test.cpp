// The practice businesses that come with the program, built from the repository's data files as
// the build does: whole, consistent books a new user can trust to show how things should look.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fstream>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/bank/coding.hpp"
#include "services/books/health/health.hpp"
#include "services/practice/practice_books/practice_books.hpp"
#include "services/tax/gst/gst.hpp"
#include "services/tax/gst_periods/gst_periods.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

const fs::path profiles = fs::path(QUORVA_SOURCE_ROOT) / "app" / "profiles";

TEST(PracticeBooks, EachBusinessIsBuiltWholeFromItsDataFiles) {
  struct Case {
    std::string slug, basis;
  };
  for (const Case& c : {Case{"kowhai-gardens", "payments"}, Case{"harbour-print", "invoice"}}) {
    testing::TempFolder folder;
    const fs::path books = folder.path / (c.slug + ".db");
    const practice_books::BuiltCounts counts = practice_books::build(profiles / (c.slug + ".books.json"), books);
    EXPECT_GE(counts.documents, 12) << c.slug;
    EXPECT_GE(counts.bank_lines, 20) << c.slug;
    EXPECT_GE(counts.contacts, 5) << c.slug;

    db::ConnectionPool pool("sqlite:///" + books.string());
    db::UnitOfWork unit(pool);
    EXPECT_TRUE(settings::is_gst_registered(unit)) << c.slug;
    EXPECT_EQ(c.basis, settings::get(unit, "gst_accounting_basis")) << c.slug;
    EXPECT_TRUE(settings::is_setup_complete(unit)) << c.slug;
    EXPECT_EQ("", settings::get(unit, "training_kind")) << c.slug << ": the books as they come carry no marker";

    for (const health::Check& check : health::run_checks(unit, *clock::parse_iso_date("2026-11-01")).checks) {
      EXPECT_TRUE(check.level != "action" || check.title.find("need coding") != std::string::npos)
          << c.slug << ": " << check.title;
    }
    EXPECT_TRUE(health::unbalanced_entry_ids(unit).empty()) << c.slug;

    const models::BankLineCounts lines = bank::count_lines(unit);
    EXPECT_GT(lines.to_code, 0) << c.slug << ": a few bank lines are left to practise on";
    EXPECT_GT(lines.coded, lines.to_code) << c.slug;

    const std::vector<models::GstPeriod> periods = gst_periods::saved_periods(unit);
    ASSERT_EQ(1u, periods.size()) << c.slug;
    const gst::GstReturn figures = gst::calculate_gst_return(unit, periods[0].period_start, periods[0].period_end);
    EXPECT_FALSE(gst_periods::has_drifted(periods[0], figures)) << c.slug << ": the filed return matches the books";

    SQLite::Statement paid(unit.connection(), "SELECT amount FROM bank_transactions WHERE description LIKE 'IRD GST%'");
    ASSERT_TRUE(paid.executeStep()) << c.slug;
    EXPECT_EQ(-periods[0].gst_payable, paid.getColumn(0).getDouble())
        << c.slug << ": Inland Revenue is paid what was filed";
  }
}

TEST(PracticeBooks, ADataFileThatDoesNotAddUpIsNamedInTheError) {
  testing::TempFolder folder;
  std::ofstream(folder.path / "broken.books.json") << R"({"contacts": [{"name": "Ana", "type": "customer"}],
            "documents": [{"kind": "invoice", "contact": "Bea", "date": "2026-07-01", "lines": [["Work", 1, "10.00", "4-1000"]]}]})";
  try {
    practice_books::build(folder.path / "broken.books.json", folder.path / "broken.db");
    ADD_FAILURE() << "built";
  } catch (const practice_books::BuildError& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("no contact called Bea")) << error.what();
  }
}

}  // namespace
}  // namespace quorva
