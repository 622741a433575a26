// The packs screen: every sealed pack with its verdict recomputed now, sealing a period (owner
// and manager: it writes, under the write lock) and verifying one pack (any role: it writes
// nothing).

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "routes/registry.hpp"
#include "services/audit/packs/packs.hpp"
#include "services/books/reports/reports.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/forms.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

json optional_number(const std::optional<long long>& value) { return value ? json(*value) : json(nullptr); }

json pack_record(const packs::AuditPack& pack) {
  std::string sealed_at = pack.created_at;
  if (sealed_at.size() > 10 && sealed_at[10] == ' ') sealed_at[10] = 'T';
  return {{"id", pack.id},
          {"label", pack.label},
          {"period_start", pack.period_start},
          {"period_end", pack.period_end},
          {"entry_count", pack.entry_count},
          {"first_entry_id", optional_number(pack.first_entry_id)},
          {"last_entry_id", optional_number(pack.last_entry_id)},
          {"ledger_head_hash", pack.ledger_head_hash},
          {"merkle_root", pack.merkle_root},
          {"figures_hash", pack.figures_hash},
          {"previous_pack_hash", pack.previous_pack_hash},
          {"pack_hash", pack.pack_hash},
          {"note", pack.note},
          {"created_by", pack.created_by},
          {"created_at", sealed_at}};
}

web::Response packs_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const std::vector<packs::AuditPack> all = packs::all_packs(unit);
  json records = json::array();
  json results = json::object();
  for (auto pack = all.rbegin(); pack != all.rend(); ++pack) {
    const packs::PackVerdict verdict = packs::verify_pack(unit, *pack);
    records.push_back(pack_record(*pack));
    results[std::to_string(pack->id)] = {
        {"ok", verdict.ok}, {"reason", verdict.reason}, {"recomputed", verdict.recomputed}};
  }
  const clock::Date today = clock::today();
  const clock::Date month_start = today.year() / today.month() / std::chrono::day{1};
  return context.render("audit/packs.html",
                        {{"packs", std::move(records)},
                         {"results", std::move(results)},
                         {"today", clock::format_iso(today)},
                         {"month_start", clock::format_iso(month_start)},
                         {"year_start", clock::format_iso(reports::configured_tax_year(unit, today).start)}});
}

web::Response seal(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  context.return_on_failure("/audit/packs");
  const clock::Date today = clock::today();
  const clock::Date month_start = today.year() / today.month() / std::chrono::day{1};
  const clock::Date start = web::form_date(context.request.form_value("start"), month_start).value();
  const clock::Date end = web::form_date(context.request.form_value("end"), today).value();
  const packs::AuditPack pack = packs::create_pack(context.unit(), start, end, context.request.form_value("label"),
                                                   context.request.username, context.request.form_value("note"));
  return RequestContext::redirect("/audit/packs",
                                  "Pack #" + std::to_string(pack.id) + " sealed: " + std::to_string(pack.entry_count) +
                                      " entries, fingerprint " + pack.pack_hash.substr(0, 16) + "\u2026");
}

web::Response verify(RequestContext& context) {
  const auto pack = models::load_pack(context.unit(), context.request.path_id("id"));
  if (!pack) return RequestContext::redirect("/audit/packs", "That pack does not exist.", "error");
  const std::string id = std::to_string(pack->id);
  const packs::PackVerdict verdict = packs::verify_pack(context.unit(), *pack);
  if (!verdict.ok) {
    return RequestContext::redirect("/audit/packs", "Pack #" + id + " does not verify: " + verdict.reason + ".",
                                    "error");
  }
  return RequestContext::redirect("/audit/packs", "Pack #" + id + " verifies: nothing in it has moved.");
}

}  // namespace

void register_audit_packs(web::Router& router) {
  router.get("/audit/packs", packs_page);
  router.post("/audit/packs", seal);
  router.post("/audit/packs/{id:int}/verify", verify);
}

}  // namespace quorva::routes
