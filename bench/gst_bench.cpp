// The GST return of a whole year on synthetic books, on the invoice and the payments basis.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "books.hpp"
#include "db/settings_store.hpp"
#include "services/tax/gst/gst.hpp"

namespace quorva::bench {
namespace {

// Sets GST settings for the run and puts the books' own back afterwards (they may be somebody's
// make-books folder).
class GstSettingsForRun {
 public:
  GstSettingsForRun(db::ConnectionPool& pool, const std::string& basis) : pool_(pool) {
    db::UnitOfWork unit(pool_);
    for (std::string_view key : {settings::SettingKey::gst_registered, settings::SettingKey::gst_registered_from,
                                 settings::SettingKey::gst_accounting_basis}) {
      saved_[std::string(key)] = settings::get(unit, key);
    }
    settings::set_many(unit,
                       {{"gst_registered", "true"}, {"gst_registered_from", ""}, {"gst_accounting_basis", basis}});
  }
  ~GstSettingsForRun() {
    db::UnitOfWork unit(pool_);
    settings::set_many(unit, saved_);
  }
  GstSettingsForRun(const GstSettingsForRun&) = delete;
  GstSettingsForRun& operator=(const GstSettingsForRun&) = delete;

 private:
  db::ConnectionPool& pool_;
  std::map<std::string, std::string> saved_;
};

// The synthetic books run two years from 1 April 2024: the first tax year is half of them.
void BM_GstReturnYear(benchmark::State& state, const std::string& basis) {
  SyntheticBooks& books = shared_books(entries_wanted());
  GstSettingsForRun run(*books.pool, basis);
  const clock::Date start = *clock::parse_iso_date("2024-04-01");
  const clock::Date end = *clock::parse_iso_date("2025-03-31");
  long long counted = 0;
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    const gst::GstReturn figures = gst::calculate_gst_return(unit, start, end);
    counted = figures.transaction_count;
    benchmark::DoNotOptimize(figures.box15);
  }
  if (counted == 0) state.SkipWithError("the year counted no entries");
  state.counters["entries counted"] = static_cast<double>(counted);
}
BENCHMARK_CAPTURE(BM_GstReturnYear, invoice_basis, std::string("invoice"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_GstReturnYear, payments_basis, std::string("payments"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One two-monthly period: what the GST screen works out for the chosen period and again for
// every saved snapshot.
void BM_GstReturnTwoMonths(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  GstSettingsForRun run(*books.pool, "invoice");
  const clock::Date start = *clock::parse_iso_date("2025-02-01");
  const clock::Date end = *clock::parse_iso_date("2025-03-31");
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(gst::calculate_gst_return(unit, start, end).box15);
  }
}
BENCHMARK(BM_GstReturnTwoMonths)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace quorva::bench
