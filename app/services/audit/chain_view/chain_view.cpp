#include "services/audit/chain_view/chain_view.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "db/schema.hpp"
#include "models/audit/record_entries.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"

namespace quorva::chain_view {

namespace {

using nlohmann::json;

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

std::vector<long long> selected_ids(db::UnitOfWork& unit, const ChainQuery& query) {
  std::string sql = "SELECT id FROM journal_entries WHERE status IS NOT 'DRAFT'";
  std::vector<std::string> values;
  if (!query.start.empty()) {
    const clock::Date start = clock::parse_iso_date(query.start)
                                  .value_or(std::chrono::year{2000} / std::chrono::January / std::chrono::day{1});
    sql += " AND date >= ?";
    values.push_back(clock::format_iso(start));
  }
  if (!query.end.empty()) {
    // Before the day after the end: a stored date with a time of day still counts as that day.
    const clock::Date end = clock::parse_iso_date(query.end).value_or(clock::today());
    sql += " AND date < ?";
    values.push_back(clock::format_iso(clock::add_days(end, 1)));
  }
  if (!query.kind.empty()) {
    sql += " AND entry_type = ?";
    values.push_back(query.kind);
  }
  if (!query.user.empty()) {
    sql += " AND created_by = ?";
    values.push_back(query.user);
  }
  sql += " ORDER BY id LIMIT ?";
  SQLite::Statement statement(unit.connection(), sql);
  int index = 1;
  for (const std::string& value : values) statement.bind(index++, value);
  statement.bind(index, static_cast<int64_t>(std::clamp(query.limit, 1LL, max_limit)));
  std::vector<long long> ids;
  while (statement.executeStep()) ids.push_back(statement.getColumn(0).getInt64());
  return ids;
}

json optional_number(long long value) { return value == 0 ? json(nullptr) : json(value); }

}  // namespace

std::vector<PackMark> sealed_packs(db::UnitOfWork& unit) {
  std::vector<PackMark> packs;
  if (!db::table_exists(unit, "audit_packs")) return packs;
  SQLite::Statement query(unit.connection(),
                          "SELECT id, label, period_start, period_end, entry_count, first_entry_id, last_entry_id, "
                          "pack_hash, previous_pack_hash, merkle_root, created_at, created_by, sealed FROM audit_packs "
                          "ORDER BY id");
  while (query.executeStep()) {
    PackMark pack;
    pack.id = query.getColumn(0).getInt64();
    pack.label = text_of(query.getColumn(1));
    const auto start = clock::parse_iso_date(std::string_view(text_of(query.getColumn(2))).substr(0, 10));
    const auto end = clock::parse_iso_date(std::string_view(text_of(query.getColumn(3))).substr(0, 10));
    if (!start || !end) continue;  // a pack without a readable period marks nothing
    pack.start = *start;
    pack.end = *end;
    pack.entries = query.getColumn(4).getInt64();
    if (!query.getColumn(5).isNull()) pack.first_entry_id = query.getColumn(5).getInt64();
    if (!query.getColumn(6).isNull()) pack.last_entry_id = query.getColumn(6).getInt64();
    pack.hash = text_of(query.getColumn(7));
    pack.previous = text_of(query.getColumn(8));
    pack.ledger_digest = text_of(query.getColumn(9));
    pack.sealed_at = text_of(query.getColumn(10));
    if (pack.sealed_at.size() > 10 && pack.sealed_at[10] == ' ') pack.sealed_at[10] = 'T';
    pack.sealed_by = text_of(query.getColumn(11));
    const json snapshot = json::parse(text_of(query.getColumn(12)), nullptr, false);
    if (snapshot.is_object() && snapshot.contains("tree") && snapshot["tree"].is_string()) {
      pack.tree_root = snapshot["tree"].get<std::string>();
    }
    packs.push_back(std::move(pack));
  }
  return packs;
}

json chain_data(db::UnitOfWork& unit, const ChainQuery& query) { return chain_data(unit, query, sealed_packs(unit)); }

json chain_data(db::UnitOfWork& unit, const ChainQuery& query, const std::vector<PackMark>& packs) {
  // The tree is computed while the chain is checked: both read the whole record.
  std::future<std::string> tree_root;
  if (!unit.has_pending_writes()) {
    tree_root = std::async(std::launch::async, [&pool = unit.pool()] {
      db::UnitOfWork reader(pool);
      return ledger_tree::ledger_root(reader);
    });
  }
  const ledger::ChainReport chain = ledger::verify_hash_chain(unit);
  std::map<long long, std::set<std::string>> problems;
  for (const ledger::ChainIssue& issue : chain.details) problems[issue.id].insert(issue.issue);

  json blocks = json::array();
  std::set<std::string> types;
  std::set<std::string> users;
  struct Day {
    std::string date;
    long long count = 0;
    Decimal amount;
    long long first_id = 0;
    long long last_id = 0;
    json ids = json::array();
    bool broken = false;
  };
  std::vector<Day> days;
  std::map<std::string, std::size_t> day_at;

  models::for_each_record_entry_of(unit, selected_ids(unit, query), [&](const models::RecordEntry& entry) {
    std::vector<double> debits;
    std::set<std::string> accounts;
    for (std::size_t i = 0; i < entry.line_count; ++i) {
      debits.push_back(entry.lines[i].debit);
      if (!entry.lines[i].account_code.empty()) accounts.insert(entry.lines[i].account_code);
    }
    const Decimal amount = money::total(debits);
    const auto found = problems.find(entry.id);
    const bool linked = found == problems.end() || !found->second.contains("link");
    const bool verified = found == problems.end() || !found->second.contains("content");
    const std::optional<clock::Date> date = clock::parse_iso_date(entry.date);

    json pack = nullptr;
    for (const PackMark& mark : packs) {
      const bool in_period = date && *date >= mark.start && *date <= mark.end;
      const bool in_numbers = (!mark.first_entry_id || entry.id >= *mark.first_entry_id) &&
                              (!mark.last_entry_id || entry.id <= *mark.last_entry_id);
      if (in_period && in_numbers) pack = mark.id;
    }
    blocks.push_back({{"id", entry.id},
                      {"date", entry.date},
                      {"description", entry.description},
                      {"type", entry.entry_type},
                      {"status", entry.status.empty() ? "POSTED" : entry.status},
                      {"user", entry.created_by},
                      {"amount", money::amount(amount)},
                      {"lines", entry.line_count},
                      {"accounts", accounts},
                      {"reference", entry.reference},
                      {"hash", entry.current_hash},
                      {"record_hash", ledger_tree::payload_hash(entry)},
                      {"previous", entry.previous_hash},
                      {"invoice", optional_number(entry.source_invoice_id)},
                      {"reversal_of", optional_number(entry.reversal_of_id)},
                      {"linked", linked},
                      {"verified", verified},
                      {"pack", pack}});
    types.insert(entry.entry_type);
    if (!entry.created_by.empty()) users.insert(entry.created_by);

    auto [position, added] = day_at.try_emplace(entry.date, days.size());
    if (added) days.push_back({entry.date, 0, money::ZERO, entry.id, entry.id});
    Day& day = days[position->second];
    ++day.count;
    day.amount = money::money(day.amount + amount);
    day.last_id = entry.id;
    day.ids.push_back(entry.id);
    day.broken = day.broken || !linked || !verified;
  });

  std::sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.date < b.date; });
  json day_records = json::array();
  for (const Day& day : days) {
    day_records.push_back({{"date", day.date},
                           {"count", day.count},
                           {"amount", money::amount(day.amount)},
                           {"first_id", day.first_id},
                           {"last_id", day.last_id},
                           {"ids", day.ids},
                           {"broken", day.broken}});
  }

  json pack_records = json::array();
  for (const PackMark& mark : packs) {
    pack_records.push_back({{"id", mark.id},
                            {"label", mark.label},
                            {"start", clock::format_iso(mark.start)},
                            {"end", clock::format_iso(mark.end)},
                            {"entries", mark.entries},
                            {"first_entry_id", mark.first_entry_id ? json(*mark.first_entry_id) : json(nullptr)},
                            {"last_entry_id", mark.last_entry_id ? json(*mark.last_entry_id) : json(nullptr)},
                            {"hash", mark.hash},
                            {"previous", mark.previous},
                            {"ledger_digest", mark.ledger_digest},
                            {"merkle", mark.ledger_digest},
                            {"tree_root", mark.tree_root},
                            {"sealed_at", mark.sealed_at},
                            {"sealed_by", mark.sealed_by}});
  }

  const json report = ledger::chain_report_record(chain);
  json details = json::array();
  for (std::size_t i = 0; i < report["details"].size() && i < 20; ++i) details.push_back(report["details"][i]);
  const std::string root = tree_root.valid() ? tree_root.get() : ledger_tree::ledger_root(unit);
  const long long total = models::record_counts(unit).entries;
  return {{"blocks", std::move(blocks)},
          {"packs", std::move(pack_records)},
          {"days", std::move(day_records)},
          {"types", types},
          {"users", users},
          {"genesis", std::string(hashing::genesis_hash)},
          {"merkle_root", root},
          {"tree_root", root},
          {"ledger_digest", ledger::ledger_merkle_root(unit)},
          {"integrity_ok", chain.integrity_ok},
          {"broken_links", chain.broken_links},
          {"details", details},
          {"first_break", details.empty() ? json(nullptr) : details[0]},
          {"total", total},
          {"total_entries", total}};
}

}  // namespace quorva::chain_view
