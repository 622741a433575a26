#include "services/audit/ledger_tree/ledger_tree.hpp"

#include <SQLiteCpp/Statement.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "services/audit/canonical/canonical.hpp"
#include "services/books/hashing/hashing.hpp"

namespace quorva::ledger_tree {

namespace {

using models::RecordEntry;
using models::RecordLine;

// A fixed piece of the record text, appended without measuring it at run time.
template <std::size_t N>
void literal(std::string& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

void append_integer(std::string& out, long long value) {
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// A stored amount is almost always the double nearest a whole number of cents below 10^13; its
// shortest round-trip text is then that number of cents over 100 (at most 15 significant digits,
// which a double always reproduces), with at least one digit after the point. Anything else goes
// through the general writer.
void append_amount(std::string& out, double value) {
  if (value != 0 && std::fabs(value) < 1e13) {
    const double cents = std::nearbyint(value * 100);
    if (cents / 100 == value) {
      const auto whole_cents = static_cast<long long>(std::fabs(cents));
      char buffer[32];
      char* end = buffer;
      if (value < 0) *end++ = '-';
      end = std::to_chars(end, buffer + sizeof buffer, whole_cents / 100).ptr;
      *end++ = '.';
      const int fraction = static_cast<int>(whole_cents % 100);
      *end++ = static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0) *end++ = static_cast<char>('0' + fraction % 10);
      out.append(buffer, end);
      return;
    }
  }
  canonical::append_double(out, value);
}

RecordEntry record_of(const models::JournalEntry& entry) {
  RecordEntry record;
  record.id = entry.id;
  record.date = clock::format_iso(entry.date);
  record.reference = entry.reference;
  record.description = entry.description;
  record.entry_type = std::string(models::entry_type_name(entry.entry_type));
  record.status = std::string(models::entry_status_name(entry.status));
  record.created_by = entry.created_by;
  record.previous_hash = entry.previous_hash;
  record.current_hash = entry.current_hash;
  record.source_invoice_id = entry.source_invoice_id.value_or(0);
  record.reversal_of_id = entry.reversal_of_id.value_or(0);
  for (const models::JournalLine& line : entry.lines) {
    record.lines.push_back({line.account_code, line.description, line.debit, line.credit, line.contact_id.value_or(0),
                            line.tax_code, line.tax_amount});
  }
  record.line_count = record.lines.size();
  return record;
}

// Hashes one entry after another into record fingerprints and leaf hashes, reusing its buffers.
class LeafMaker {
 public:
  // The record fingerprint of the entry, written into `fingerprint`.
  void fingerprint(const RecordEntry& entry, Hex& fingerprint) {
    text_.clear();
    append_record_text(text_, entry);
    sha256_.hex_into(text_, *reinterpret_cast<char(*)[64]>(fingerprint.data()));
  }
  Hex leaf(const Hex& fingerprint) { return tree_.leaf_hex(std::string_view(fingerprint.data(), 64)); }

 private:
  std::string text_;
  hashing::Sha256 sha256_;
  merkle::HexHashing tree_;
};

constexpr long long default_parallel_from_entries = 20000;

// Visits the record in ledger order with one LeafMaker per part: in slices side by side when the
// record is large (each slice's results are kept apart and joined in order), else in one pass.
// `take(part, maker, entry)` is called on the part's own thread; returns the number of parts.
// `restart()` is called before the one pass that follows slices refused for lines out of order.
template <class Take, class Restart>
unsigned visit_record(db::UnitOfWork& unit, long long parallel_from_entries, Take take, Restart restart) {
  const long long last_id = models::last_chained_entry_id(unit);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  if (last_id >= parallel_from_entries && cores > 1 && !unit.has_pending_writes()) {
    const unsigned count = std::min(cores, 4u);
    std::vector<models::ChainSlice> slices(count);
    long long previous_boundary = 0;
    bool ordered = true;
    for (unsigned k = 0; k < count; ++k) {
      models::ChainSlice& slice = slices[k];
      slice.after_id = last_id * k / count;
      slice.up_to_id = last_id * (k + 1) / count;
      slice.last = k + 1 == count;
      slice.first_line_id = previous_boundary;
      slice.end_line_id =
          slice.last ? std::numeric_limits<long long>::max()
                     : models::first_line_after(unit, slice.up_to_id).value_or(std::numeric_limits<long long>::max());
      if (slice.end_line_id < slice.first_line_id) ordered = false;
      previous_boundary = slice.end_line_id;
    }
    if (ordered) {
      std::vector<std::exception_ptr> failures(count);
      std::vector<std::thread> workers;
      for (unsigned k = 0; k < count; ++k) {
        workers.emplace_back([&, k] {
          try {
            db::UnitOfWork reader(unit.pool());
            LeafMaker maker;
            models::for_each_record_entry_in_slice(reader, slices[k],
                                                   [&](const RecordEntry& entry) { take(k, maker, entry); });
          } catch (...) {
            failures[k] = std::current_exception();
          }
        });
      }
      for (std::thread& worker : workers) worker.join();
      bool out_of_order = false;
      for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        try {
          std::rethrow_exception(failure);
        } catch (const models::LinesOutOfEntryOrder&) {
          out_of_order = true;  // hand-edited books: read again in one ordered pass
        }
      }
      if (!out_of_order) return count;
    }
    restart();
  }
  LeafMaker maker;
  models::for_each_record_entry(unit, [&](const RecordEntry& entry) { take(0, maker, entry); });
  return 1;
}

// Joins per-part vectors in part order.
template <class T>
std::vector<T> joined(std::vector<std::vector<T>>& parts, unsigned used) {
  if (used == 1) return std::move(parts[0]);
  std::size_t total = 0;
  for (unsigned k = 0; k < used; ++k) total += parts[k].size();
  std::vector<T> all;
  all.reserve(total);
  for (unsigned k = 0; k < used; ++k) all.insert(all.end(), parts[k].begin(), parts[k].end());
  return all;
}

}  // namespace

nlohmann::json entry_payload(const RecordEntry& entry) {
  nlohmann::json lines = nlohmann::json::array();
  for (std::size_t i = 0; i < entry.line_count; ++i) {
    const RecordLine& line = entry.lines[i];
    lines.push_back({{"account_code", line.account_code},
                     {"description", line.description},
                     {"debit", line.debit},
                     {"credit", line.credit},
                     {"contact_id", line.contact_id},
                     {"tax_code", line.tax_code},
                     {"tax_amount", line.tax_amount}});
  }
  return {{"id", entry.id},
          {"date", entry.date},
          {"reference", entry.reference},
          {"description", entry.description},
          {"type", entry.entry_type},
          {"created_by", entry.created_by},
          {"previous_hash", entry.previous_hash},
          {"source_invoice_id", entry.source_invoice_id},
          {"reversal_of_id", entry.reversal_of_id},
          {"lines", std::move(lines)}};
}

nlohmann::json entry_payload(const models::JournalEntry& entry) { return entry_payload(record_of(entry)); }

void append_record_text(std::string& out, const RecordEntry& entry) {
  // Members in code point order of their keys, as canonical JSON sorts them.
  literal(out, "{\"created_by\":");
  canonical::append_string(out, entry.created_by);
  literal(out, ",\"date\":");
  canonical::append_string(out, entry.date);
  literal(out, ",\"description\":");
  canonical::append_string(out, entry.description);
  literal(out, ",\"id\":");
  append_integer(out, entry.id);
  literal(out, ",\"lines\":[");
  for (std::size_t i = 0; i < entry.line_count; ++i) {
    const RecordLine& line = entry.lines[i];
    if (i > 0) out += ',';
    literal(out, "{\"account_code\":");
    canonical::append_string(out, line.account_code);
    literal(out, ",\"contact_id\":");
    append_integer(out, line.contact_id);
    literal(out, ",\"credit\":");
    append_amount(out, line.credit);
    literal(out, ",\"debit\":");
    append_amount(out, line.debit);
    literal(out, ",\"description\":");
    canonical::append_string(out, line.description);
    literal(out, ",\"tax_amount\":");
    append_amount(out, line.tax_amount);
    literal(out, ",\"tax_code\":");
    canonical::append_string(out, line.tax_code);
    out += '}';
  }
  literal(out, "],\"previous_hash\":");
  canonical::append_string(out, entry.previous_hash);
  literal(out, ",\"reference\":");
  canonical::append_string(out, entry.reference);
  literal(out, ",\"reversal_of_id\":");
  append_integer(out, entry.reversal_of_id);
  literal(out, ",\"source_invoice_id\":");
  append_integer(out, entry.source_invoice_id);
  literal(out, ",\"type\":");
  canonical::append_string(out, entry.entry_type);
  out += '}';
}

std::string payload_hash(const RecordEntry& entry) {
  std::string text;
  append_record_text(text, entry);
  return hashing::sha256_hex(text);
}

std::string payload_hash(const models::JournalEntry& entry) { return payload_hash(record_of(entry)); }

std::vector<std::string> ledger_hashes(db::UnitOfWork& unit) {
  std::vector<std::vector<std::string>> parts(4);
  const unsigned used = visit_record(
      unit, default_parallel_from_entries,
      [&](unsigned part, LeafMaker& maker, const RecordEntry& entry) {
        Hex fingerprint;
        maker.fingerprint(entry, fingerprint);
        parts[part].emplace_back(fingerprint.begin(), fingerprint.end());
      },
      [&] { parts.assign(4, {}); });
  return joined(parts, used);
}

std::vector<Hex> leaf_hashes(db::UnitOfWork& unit) { return leaf_hashes(unit, default_parallel_from_entries); }

std::vector<Hex> leaf_hashes(db::UnitOfWork& unit, long long parallel_from_entries) {
  std::vector<std::vector<Hex>> parts(4);
  const unsigned used = visit_record(
      unit, parallel_from_entries,
      [&](unsigned part, LeafMaker& maker, const RecordEntry& entry) {
        Hex fingerprint;
        maker.fingerprint(entry, fingerprint);
        parts[part].push_back(maker.leaf(fingerprint));
      },
      [&] { parts.assign(4, {}); });
  return joined(parts, used);
}

std::string root_of(const std::vector<Hex>& leaves) { return root_of(leaves, leaves.size()); }

std::string root_of(const std::vector<Hex>& leaves, std::size_t count) {
  merkle::HexHashing hashing;
  const std::size_t taken = std::min(count, leaves.size());
  return merkle::root_of_leaves(hashing, std::vector<Hex>(leaves.begin(), leaves.begin() + taken), merkle::EMPTY_ROOT);
}

std::string ledger_root(db::UnitOfWork& unit) {
  merkle::HexHashing hashing;
  return merkle::root_of_leaves(hashing, leaf_hashes(unit), merkle::EMPTY_ROOT);
}

LedgerTree ledger_tree(db::UnitOfWork& unit) {
  LedgerTree tree;
  LeafMaker maker;
  models::for_each_record_entry(unit, [&](const RecordEntry& entry) {
    Hex fingerprint;
    maker.fingerprint(entry, fingerprint);
    const Hex leaf = maker.leaf(fingerprint);
    tree.leaves.push_back({static_cast<long long>(tree.leaves.size()), entry.id, entry.date,
                           std::string(fingerprint.begin(), fingerprint.end()), entry.current_hash,
                           std::string(leaf.begin(), leaf.end())});
  });
  tree.count = static_cast<long long>(tree.leaves.size());
  if (!tree.leaves.empty()) {
    merkle::HexHashing hashing;
    std::vector<std::string> level;
    level.reserve(tree.leaves.size());
    for (const TreeLeaf& leaf : tree.leaves) level.push_back(leaf.leaf);
    tree.levels.push_back(std::move(level));
    while (tree.levels.back().size() > 1) tree.levels.push_back(merkle::level_above(hashing, tree.levels.back()));
    tree.root = tree.levels.back().front();
  } else {
    tree.root = std::string(merkle::EMPTY_ROOT);
  }
  return tree;
}

nlohmann::json ledger_tree_record(const LedgerTree& tree) {
  nlohmann::json leaves = nlohmann::json::array();
  for (const TreeLeaf& leaf : tree.leaves) {
    leaves.push_back({{"index", leaf.index},
                      {"id", leaf.id},
                      {"date", leaf.date},
                      {"hash", leaf.hash},
                      {"chain_hash", leaf.chain_hash},
                      {"leaf", leaf.leaf}});
  }
  return {{"leaves", std::move(leaves)}, {"levels", tree.levels}, {"root", tree.root}, {"count", tree.count}};
}

EntryProof entry_proof(db::UnitOfWork& unit, long long entry_id) {
  // The entry's place in the record, then the whole record's leaves.
  EntryProof answer;
  answer.entry_id = entry_id;
  std::optional<RecordEntry> found;
  models::for_each_record_entry_of(unit, {entry_id}, [&](const RecordEntry& entry) { found = entry; });
  std::vector<Hex> leaves = leaf_hashes(unit);
  answer.count = static_cast<long long>(leaves.size());
  if (!found) {
    answer.root = root_of(leaves);
    answer.reason = std::string(NOT_FOUND_REASON);
    return answer;
  }
  SQLite::Statement position(unit.connection(),
                             "SELECT COUNT(*) FROM journal_entries WHERE status IS NOT 'DRAFT' AND id < ?");
  position.bind(1, static_cast<int64_t>(entry_id));
  position.executeStep();
  answer.index = position.getColumn(0).getInt64();
  answer.found = true;
  answer.date = found->date;
  answer.description = found->description;
  answer.entry_hash = payload_hash(*found);
  answer.chain_hash = found->current_hash;
  merkle::HexHashing hashing;
  answer.proof = merkle::proof_of_leaves(hashing, std::move(leaves), answer.index, &answer.root);
  return answer;
}

nlohmann::json entry_proof_record(const EntryProof& proof) {
  if (!proof.found) {
    return {{"found", false},
            {"entry_id", proof.entry_id},
            {"count", proof.count},
            {"root", proof.root},
            {"reason", proof.reason}};
  }
  return {{"found", true},
          {"entry_id", proof.entry_id},
          {"date", proof.date},
          {"description", proof.description},
          {"entry_hash", proof.entry_hash},
          {"chain_hash", proof.chain_hash},
          {"index", proof.index},
          {"count", proof.count},
          {"root", proof.root},
          {"proof", merkle::steps_record(proof.proof)},
          {"method", std::string(METHOD)},
          {"reason", ""}};
}

}  // namespace quorva::ledger_tree
