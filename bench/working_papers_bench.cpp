// The IRD working papers for a whole tax year of the synthetic books: each paper's figures and
// body (what the route does before rendering), and the same paper turned into a PDF.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

#include "books.hpp"
#include "db/settings_store.hpp"
#include "services/pdf/pdf.hpp"
#include "services/tax/fbt/fbt.hpp"
#include "services/tax/working_papers/working_papers.hpp"

namespace quorva::bench {
namespace {

// The synthetic books run two years from 1 April 2024: their first tax year.
const clock::Date year_start = *clock::parse_iso_date("2024-04-01");
const clock::Date year_end = *clock::parse_iso_date("2025-03-31");

// GST registered on the invoice basis, and a quarter of 300 fringe benefits (the synthetic books
// hold none), for the run; the books are put back as they were afterwards.
class PapersForRun {
 public:
  explicit PapersForRun(db::ConnectionPool& pool) : pool_(pool) {
    db::UnitOfWork unit(pool_);
    for (std::string_view key : {settings::SettingKey::gst_registered, settings::SettingKey::gst_registered_from,
                                 settings::SettingKey::gst_accounting_basis}) {
      saved_[std::string(key)] = settings::get(unit, key);
    }
    settings::set_many(unit,
                       {{"gst_registered", "true"}, {"gst_registered_from", ""}, {"gst_accounting_basis", "invoice"}});
    for (int i = 0; i < 300; ++i) {
      fbt::BenefitForm form;
      form.employee_name = "Employee " + std::to_string(i % 40);
      form.taxable_value = std::to_string(100 + i) + ".25";
      form.fbt_rate = i % 3 ? "SINGLE" : "POOLED";
      form.date_provided = "2024-0" + std::to_string(4 + i % 3) + "-1" + std::to_string(i % 10);
      ids_.push_back(fbt::record_benefit(unit, form, year_start).id);
    }
  }
  ~PapersForRun() {
    db::UnitOfWork unit(pool_);
    for (long long id : ids_) fbt::remove_benefit(unit, id);
    settings::set_many(unit, saved_);
  }
  PapersForRun(const PapersForRun&) = delete;
  PapersForRun& operator=(const PapersForRun&) = delete;

 private:
  db::ConnectionPool& pool_;
  std::map<std::string, std::string> saved_;
  std::vector<long long> ids_;
};

using Builder = std::function<working_papers::Paper(db::UnitOfWork&)>;

const std::map<std::string, Builder>& builders() {
  static const std::map<std::string, Builder> papers = {
      {"gst", [](db::UnitOfWork& unit) { return working_papers::gst_paper(unit, year_start, year_end); }},
      {"ir3", [](db::UnitOfWork& unit) { return working_papers::income_tax_paper(unit, year_start, year_end); }},
      {"ir10",
       [](db::UnitOfWork& unit) {
         return working_papers::financial_statements_paper(unit, year_start, year_end, year_end);
       }},
      {"ir4", [](db::UnitOfWork& unit) { return working_papers::fbt_paper(unit, 1, 2025); }},
  };
  return papers;
}

// The figures and body of one paper, as the route works them out before rendering.
void BM_WorkingPaperFigures(benchmark::State& state, const std::string& paper) {
  SyntheticBooks& books = shared_books(entries_wanted());
  PapersForRun run(*books.pool);
  std::size_t size = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    size = builders().at(paper)(unit).body.size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["body bytes"] = static_cast<double>(size);
}

// The same paper rendered to PDF (the renderer's own cost on top of the figures).
void BM_WorkingPaperPdf(benchmark::State& state, const std::string& paper) {
  SyntheticBooks& books = shared_books(entries_wanted());
  PapersForRun run(*books.pool);
  std::size_t size = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    const working_papers::Paper built = builders().at(paper)(unit);
    try {
      size = pdf::report_pdf(pdf::company_block(unit), built.title, built.subtitle, built.body, built.footer).size();
    } catch (const pdf::PdfUnavailable& unavailable) {
      state.SkipWithError(unavailable.what());
      break;
    }
    benchmark::DoNotOptimize(size);
  }
  state.counters["pdf bytes"] = static_cast<double>(size);
}

#define QUORVA_PAPER(name)                                                                                           \
  BENCHMARK_CAPTURE(BM_WorkingPaperFigures, name, std::string(#name))->Unit(benchmark::kMillisecond)->Iterations(5); \
  BENCHMARK_CAPTURE(BM_WorkingPaperPdf, name, std::string(#name))->Unit(benchmark::kMillisecond)->Iterations(3)
QUORVA_PAPER(gst);
QUORVA_PAPER(ir3);
QUORVA_PAPER(ir10);
QUORVA_PAPER(ir4);
#undef QUORVA_PAPER

}  // namespace
}  // namespace quorva::bench
