#include "services/tax/gst/gst.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/tax/gst_lines.hpp"
#include "services/books/money/money.hpp"
#include "services/tax/gst/bases.hpp"
#include "services/tax/gst/boxes.hpp"
#include "services/tax/gst/lines.hpp"

namespace quorva::gst {

using nlohmann::json;
using settings::SettingKey;

const std::vector<Choice>& frequencies() {
  static const std::vector<Choice> choices = {
      {"monthly", "Every month"},
      {"2-monthly", "Every two months"},
      {"6-monthly", "Every six months"},
  };
  return choices;
}

const std::vector<Choice>& bases() {
  static const std::vector<Choice> choices = {
      {"invoice", "Invoice basis (GST at the date you invoice or receive a bill)"},
      {"payments", "Payments basis (GST when money actually moves)"},
  };
  return choices;
}

int months_per_period(std::string_view frequency) {
  if (frequency == "monthly") return 1;
  if (frequency == "6-monthly") return 6;
  return 2;
}

GstReturn calculate_gst_return(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  GstReturn figures;
  figures.period_start = start;
  figures.period_end = end;
  figures.frequency = settings::get(unit, SettingKey::gst_filing_frequency);
  const std::string basis = settings::get(unit, SettingKey::gst_accounting_basis);
  figures.basis = basis.empty() ? "invoice" : basis;
  // A registration date that is not a real date counts as not set.
  const std::optional<clock::Date> registered_from =
      clock::parse_iso_date(settings::get(unit, SettingKey::gst_registered_from));
  if (registered_from) figures.gst_registered_from = clock::format_iso(*registered_from);

  figures.gst_registered = settings::is_gst_registered(unit) && (!registered_from || end >= *registered_from);
  if (!figures.gst_registered) return figures;  // every figure stays zero

  const clock::Date read_from = registered_from ? std::max(start, *registered_from) : start;
  const GstTallies tallies = figures.basis == "payments" ? tally_payments_basis(unit, read_from, end, registered_from)
                                                         : tally_invoice_basis(unit, read_from, end);
  work_out_boxes(tallies, figures);
  return figures;
}

json gst_return_record(const GstReturn& figures) {
  json record = {
      {"box5", money::amount(figures.box5)},
      {"box6", money::amount(figures.box6)},
      {"box7", money::amount(figures.box7)},
      {"box8", money::amount(figures.box8)},
      {"box9", money::amount(figures.box8)},
      {"box11", money::amount(figures.box11)},
      {"box13", money::amount(figures.box12)},
      {"box20", money::amount(figures.box15)},
      {"exempt_supplies", money::amount(figures.exempt_supplies)},
      {"zero_rated_supplies", money::amount(figures.zero_rated_supplies)},
      {"sales_subject_to_gst", money::amount(figures.sales_subject_to_gst)},
      {"purchases_subject_to_gst", money::amount(figures.purchases_subject_to_gst)},
      {"gst_registered", figures.gst_registered},
      {"gst_registered_from", figures.gst_registered_from},
      {"period_start", clock::format_iso(figures.period_start)},
      {"period_end", clock::format_iso(figures.period_end)},
      {"frequency", figures.frequency},
      {"basis", figures.basis},
  };
  if (!figures.gst_registered) return record;
  record["box9_adjustment"] = money::amount(figures.box9_adjustment);
  record["box10"] = money::amount(figures.box10);
  record["box12"] = money::amount(figures.box12);
  record["box13_adjustment"] = money::amount(figures.box13_adjustment);
  record["box14"] = money::amount(figures.box14);
  record["box15"] = money::amount(figures.box15);
  record["output_gst_total"] = money::amount(figures.output_gst_total);
  record["input_gst_total"] = money::amount(figures.input_gst_total);
  record["transaction_count"] = figures.transaction_count;
  return record;
}

std::vector<GstTransaction> gst_transactions(db::UnitOfWork& unit, clock::Date start, clock::Date end,
                                             std::optional<int> limit) {
  const std::vector<models::GstListedLine> lines = models::load_gst_listed_lines(unit, start, end, limit);
  std::vector<long long> entry_ids;
  for (const models::GstListedLine& line : lines) {
    if (entry_ids.empty() || entry_ids.back() != line.entry_id) entry_ids.push_back(line.entry_id);
  }
  // The GST a line shows is its share of what its entry put on the GST account, so the column
  // adds up to the ledger (and so to Box 8 and Box 12) rather than to 15 % of each net.
  const std::map<long long, RecordedGst> recorded = recorded_gst_of_entries(unit, entry_ids);
  long long entry_seen = 0;
  long long sales_before = 0;      // net of the entry's standard-rated sales lines listed so far
  long long purchases_before = 0;  // and of its purchases lines

  std::vector<GstTransaction> rows;
  for (const models::GstListedLine& line : lines) {
    if (line.entry_id != entry_seen) {
      entry_seen = line.entry_id;
      sales_before = 0;
      purchases_before = 0;
    }
    GstTransaction row;
    row.date = line.date;
    row.entry_id = line.entry_id;
    row.description = !text::trim(line.line_description).empty()    ? line.line_description
                      : !text::trim(line.entry_description).empty() ? line.entry_description
                                                                    : line.account_name;
    row.account = line.account_code + " " + line.account_name;
    row.tax_code = line.tax_code;
    const long long net_cents = line.credit_cents - line.debit_cents;
    row.net = Decimal::scaled(net_cents, -2);
    long long gst_cents = 0;
    auto found = recorded.find(line.entry_id);
    if (line.tax_code == "GST" && found != recorded.end()) {
      const RecordedGst& entry = found->second;
      if (line.is_income) {
        gst_cents = share_of_recorded(entry.output_gst, sales_before, net_cents, entry.sales_net);
        sales_before += net_cents;
      } else {
        // Purchases count debit less credit; the list shows them as money out.
        gst_cents = -share_of_recorded(entry.input_gst, purchases_before, -net_cents, entry.purchases_net);
        purchases_before -= net_cents;
      }
    }
    row.gst = Decimal::scaled(gst_cents, -2);
    row.gross = money::money(row.net + row.gst);
    row.is_income = line.is_income;
    rows.push_back(std::move(row));
  }
  return rows;
}

long long count_gst_transactions(db::UnitOfWork& unit, clock::Date start, clock::Date end) {
  return models::count_gst_listed_lines(unit, start, end);
}

json gst_transaction_record(const GstTransaction& row) {
  return json{{"date", clock::format_iso(row.date)},
              {"entry_id", row.entry_id},
              {"description", row.description},
              {"account", row.account},
              {"tax_code", row.tax_code},
              {"net", money::amount(row.net)},
              {"gst", money::amount(row.gst)},
              {"gross", money::amount(row.gross)},
              {"is_income", row.is_income}};
}

}  // namespace quorva::gst
