// The checkpoints screen: the log of integrity checkpoints with the verdict on each, recording a
// new one (owner and manager: it writes), checking a pasted receipt (any role: it writes nothing),
// and each checkpoint's receipt as text or JSON.

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "routes/registry.hpp"
#include "services/audit/checkpoints/checkpoints.hpp"
#include "services/frame/write_lock/write_lock.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

json checkpoint_record(const checkpoints::IntegrityCheckpoint& checkpoint) {
  return {{"id", checkpoint.id},
          {"checked_at", checkpoints::stamp(checkpoint.checked_at)},
          {"when", checkpoints::when(checkpoint)},
          {"entries", checkpoint.entries},
          {"posted", checkpoint.posted},
          {"head_hash", checkpoint.head_hash},
          {"merkle_root", checkpoint.merkle_root},
          {"ledger_digest", checkpoint.ledger_digest},
          {"packs", checkpoint.packs},
          {"last_pack_hash", checkpoint.last_pack_hash},
          {"ok", checkpoint.ok},
          {"broken_links", checkpoint.broken_links},
          {"found_by", checkpoint.found_by},
          {"note", checkpoint.note},
          {"previous_checkpoint_hash", checkpoint.previous_checkpoint_hash},
          {"checkpoint_hash", checkpoint.checkpoint_hash}};
}

web::Response checkpoints_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const std::vector<checkpoints::IntegrityCheckpoint> log = checkpoints::all_of_them(unit);
  std::vector<checkpoints::Verdict> verdicts;
  const checkpoints::LogVerification verification = checkpoints::verify_checkpoints(unit, &verdicts);
  json records = json::array();
  json held = json::array();
  for (std::size_t i = 0; i < log.size(); ++i) {
    records.push_back(checkpoint_record(log[i]));
    held.push_back(
        {{"checkpoint", records.back()}, {"result", {{"ok", verdicts[i].ok}, {"reason", verdicts[i].reason}}}});
  }
  json log_record = {{"ok", verification.ok},
                     {"count", verification.count},
                     {"problems", verification.problems},
                     {"latest", verification.latest ? checkpoint_record(*verification.latest) : json(nullptr)},
                     {"witnessed", verification.witnessed}};
  return context.render("audit/checkpoints.html", {{"checkpoints", std::move(records)},
                                                   {"log", std::move(log_record)},
                                                   {"held", std::move(held)},
                                                   {"today", clock::format_iso(clock::today())},
                                                   {"recorded_today", checkpoints::recorded_today(unit)}});
}

web::Response record(RequestContext& context) {
  write_lock::Guard guard(context.unit());
  context.return_on_failure("/audit/checkpoints");
  const std::string user = context.request.username.empty() ? "owner" : context.request.username;
  const checkpoints::IntegrityCheckpoint checkpoint =
      checkpoints::record_checkpoint(context.unit(), user, context.request.form_value("note"));
  const std::string id = std::to_string(checkpoint.id);
  if (!checkpoint.ok) {
    return RequestContext::redirect("/audit/checkpoints",
                                    "Checkpoint #" + id + " recorded " + std::to_string(checkpoint.broken_links) +
                                        " broken links. The record does not verify.",
                                    "error");
  }
  return RequestContext::redirect("/audit/checkpoints",
                                  "Checkpoint #" + id + " recorded: " + std::to_string(checkpoint.entries) +
                                      " entries, fingerprint " + checkpoint.merkle_root.substr(0, 16) + "\u2026");
}

web::Response check(RequestContext& context) {
  const checkpoints::ReceiptVerdict verdict =
      checkpoints::verify_receipt(context.unit(), context.request.form_value("receipt"));
  if (!verdict.ok) return RequestContext::redirect("/audit/checkpoints", verdict.reason, "error");
  return RequestContext::redirect("/audit/checkpoints", "That receipt still describes these books. " + verdict.note);
}

checkpoints::IntegrityCheckpoint found_or_404(RequestContext& context) {
  auto checkpoint = models::load_checkpoint(context.unit(), context.request.path_id("id"));
  if (!checkpoint) throw web::HttpError(404, "No such checkpoint");
  return *checkpoint;
}

web::Response receipt_text(RequestContext& context) {
  const checkpoints::IntegrityCheckpoint checkpoint = found_or_404(context);
  web::Response response = RequestContext::text(checkpoints::receipt_text(context.unit(), checkpoint));
  response.set_header("Content-Disposition",
                      "attachment; filename=\"quorva-receipt-" + std::to_string(checkpoint.id) + ".txt\"");
  return response;
}

web::Response receipt_json(RequestContext& context) {
  const checkpoints::IntegrityCheckpoint checkpoint = found_or_404(context);
  web::Response response = RequestContext::text(checkpoints::receipt_json(context.unit(), checkpoint)
                                                    .dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                                                "application/json");
  response.set_header("Content-Disposition",
                      "attachment; filename=\"quorva-receipt-" + std::to_string(checkpoint.id) + ".json\"");
  return response;
}

}  // namespace

void register_audit_checkpoints(web::Router& router) {
  router.get("/audit/checkpoints", checkpoints_page);
  router.post("/audit/checkpoints", record);
  router.post("/audit/checkpoints/check", check);
  router.get("/audit/checkpoints/{id:int}/receipt.txt", receipt_text);
  router.get("/audit/checkpoints/{id:int}/receipt.json", receipt_json);
}

}  // namespace quorva::routes
