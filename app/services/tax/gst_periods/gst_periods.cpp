#include "services/tax/gst_periods/gst_periods.hpp"

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "services/books/money/money.hpp"

namespace quorva::gst_periods {

using nlohmann::json;
using settings::SettingKey;

namespace {

constexpr std::size_t notes_limit = 500;

}  // namespace

void check_range_to_save(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  if (start > end) throw GstPeriodError("The period start is after its end. Check the dates.");
  const std::optional<clock::Date> registered_from =
      clock::parse_iso_date(settings::get(unit, SettingKey::gst_registered_from));
  if (settings::is_gst_registered(unit) && registered_from && end < *registered_from) {
    throw GstPeriodError("That period is before the date you registered for GST. There is no return to file for it.");
  }
  if (std::optional<GstPeriod> other = models::load_overlapping_gst_period(unit, start, end)) {
    throw GstPeriodError("That period overlaps the return already saved for " + clock::format_iso(other->period_start) +
                         " to " + clock::format_iso(other->period_end) +
                         ". The same transactions cannot be filed twice.");
  }
}

GstPeriod save_period(db::UnitOfWork& unit, clock::Date start, clock::Date end, std::string_view notes) {
  const gst::GstReturn figures = gst::calculate_gst_return(unit, start, end);
  std::optional<GstPeriod> existing = models::load_gst_period_for_range(unit, start, end);
  if (existing && existing->is_filed()) {
    throw GstPeriodError(
        "That GST period has already been filed. A filed return is the record of what was sent to Inland "
        "Revenue; choose the next period, or make a correction rather than overwriting the filed snapshot.");
  }
  GstPeriod period = existing.value_or(GstPeriod{});
  period.period_start = start;
  period.period_end = end;
  const std::string frequency = settings::get(unit, SettingKey::gst_filing_frequency);
  if (!frequency.empty()) period.frequency = frequency;
  period.basis = figures.basis;
  period.gst_payable = money::amount(figures.box15);
  period.sales_total = money::amount(figures.box5);
  period.purchases_total = money::amount(figures.box11);
  const std::string trimmed_notes = text::trim(notes);
  if (!trimmed_notes.empty()) period.notes = text::cut_utf8(trimmed_notes, notes_limit);
  if (existing) {
    models::save_gst_period(unit, period);
  } else {
    period.status = "OPEN";
    period.id = models::insert_gst_period(unit, period);
  }
  unit.commit();
  return *models::load_gst_period(unit, period.id);
}

std::optional<GstPeriod> mark_period_filed(db::UnitOfWork& unit, long long id, clock::Date filed_on) {
  std::optional<GstPeriod> period = models::load_gst_period(unit, id);
  if (!period) return std::nullopt;
  // Filing again changes nothing: the first date is when the return went to Inland Revenue.
  if (period->is_filed() && period->filed_date) return period;
  period->status = "FILED";
  period->filed_date = filed_on;
  models::save_gst_period(unit, *period);
  unit.commit();
  return period;
}

std::vector<GstPeriod> saved_periods(db::UnitOfWork& unit) {
  return models::load_gst_periods(unit, saved_period_limit);
}

bool has_drifted(const GstPeriod& period, const gst::GstReturn& figures) {
  return money::money(period.sales_total) != figures.box5 || money::money(period.purchases_total) != figures.box11 ||
         money::money(period.gst_payable) != figures.box15;
}

json gst_period_record(const GstPeriod& period) {
  return json{{"id", period.id},
              {"period_start", clock::format_iso(period.period_start)},
              {"period_end", clock::format_iso(period.period_end)},
              {"frequency", period.frequency},
              {"basis", period.basis},
              {"status", period.status},
              {"is_filed", period.is_filed()},
              {"filed_date", period.filed_date ? json(clock::format_iso(*period.filed_date)) : json(nullptr)},
              {"gst_payable", money::amount(period.gst_payable)},
              {"sales_total", money::amount(period.sales_total)},
              {"purchases_total", money::amount(period.purchases_total)},
              {"notes", period.notes},
              {"created_at", period.created_at}};
}

}  // namespace quorva::gst_periods
