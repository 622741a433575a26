// The chain screens of the audit trail: the chain page (its picture drawn by the page script from
// /audit/chain.json, which the server computes), the chain verification as JSON, and single-entry
// proofs. Everything is recomputed on each request; the browser never hashes anything.

#include <nlohmann/json.hpp>

#include "routes/registry.hpp"
#include "services/audit/chain_view/chain_view.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/audit/merkle/merkle.hpp"
#include "services/books/ledger/ledger.hpp"
#include "web/request_context.hpp"

namespace quorva::routes {

using nlohmann::json;
using web::RequestContext;

namespace {

web::Response chain_page(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const ledger::ChainReport chain = ledger::verify_hash_chain(unit);
  return context.render("audit/chain.html", {{"chain", ledger::chain_report_record(chain)},
                                             {"packs", chain_view::sealed_packs(unit).size()},
                                             {"merkle", ledger::ledger_merkle_root(unit)}});
}

// The limit as given: a whole number (clamped later), anything else the default.
long long limit_of(const std::string& text) {
  if (text.empty() || text.size() > 18) return chain_view::default_limit;
  std::size_t at = text.front() == '-' ? 1 : 0;
  if (at == text.size()) return chain_view::default_limit;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return chain_view::default_limit;
  }
  return std::stoll(text);
}

web::Response chain_json(RequestContext& context) {
  const web::Request& request = context.request;
  chain_view::ChainQuery query;
  query.start = request.query_value("start");
  query.end = request.query_value("end");
  query.kind = request.query_value("kind");
  query.user = request.query_value("user");
  query.limit = limit_of(request.query_value("limit"));
  return RequestContext::json(chain_view::chain_data(context.unit(), query));
}

web::Response verify_json(RequestContext& context) {
  db::UnitOfWork& unit = context.unit();
  const ledger::ChainReport chain = ledger::verify_hash_chain(unit);
  const json report = ledger::chain_report_record(chain);
  return RequestContext::json({{"integrity_ok", chain.integrity_ok},
                               {"entries", chain.total_entries},
                               {"broken_links", chain.broken_links},
                               {"details", report["details"]},
                               {"fingerprint", ledger::ledger_merkle_root(unit)}});
}

// "/audit/chain/proof/{id}.json": the number before ".json", or nothing.
std::optional<long long> proof_id(const std::string& file) {
  constexpr std::string_view suffix = ".json";
  if (file.size() <= suffix.size() || file.size() > suffix.size() + 18 ||
      file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  const std::string digits = file.substr(0, file.size() - suffix.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::stoll(digits);
}

web::Response proof_json(RequestContext& context) {
  const std::optional<long long> id = proof_id(context.request.path_params.at("file"));
  if (!id) throw web::HttpError(404, "Not found");
  const ledger_tree::EntryProof proof = ledger_tree::entry_proof(context.unit(), *id);
  json record = ledger_tree::entry_proof_record(proof);
  if (!proof.found) return RequestContext::json(record, 404);
  record["verified"] = merkle::verify(proof.entry_hash, proof.proof, proof.root);
  return RequestContext::json(record);
}

}  // namespace

void register_audit_chain(web::Router& router) {
  router.get("/audit/chain", chain_page);
  router.get("/audit/chain.json", chain_json);
  router.get("/audit/verify", verify_json);
  router.get("/audit/chain/proof/{file}", proof_json);
}

}  // namespace quorva::routes
