#include "services/audit/checkpoints/checkpoints.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>

#include "core/identity.hpp"
#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/audit/record_entries.hpp"
#include "services/audit/canonical/canonical.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/frame/write_lock/write_lock.hpp"

namespace quorva::checkpoints {

namespace {

using nlohmann::json;

// The record as the still-holds tests read it: its size, and its leaf hashes read only when a
// root has to be compared (once for any number of checkpoints).
class RecordView {
 public:
  explicit RecordView(db::UnitOfWork& unit) : unit_(unit), count_(models::record_counts(unit).entries) {}
  long long count() const { return count_; }
  std::string head_at(long long n) {
    auto position = models::nth_record_entry(unit_, n);
    return position ? position->current_hash : std::string();
  }
  long long id_at(long long n) {
    auto position = models::nth_record_entry(unit_, n);
    return position ? position->id : 0;
  }
  std::string root_over_first(long long n) {
    if (!leaves_) leaves_ = ledger_tree::leaf_hashes(unit_);
    return ledger_tree::root_of(*leaves_, static_cast<std::size_t>(n));
  }

 private:
  db::UnitOfWork& unit_;
  long long count_;
  std::optional<std::vector<ledger_tree::Hex>> leaves_;
};

Verdict still_holds(RecordView& record, const IntegrityCheckpoint& checkpoint) {
  const long long n = checkpoint.entries;
  if (record.count() < n) {
    return {false, "the record is shorter than it was: checkpoint #" + std::to_string(checkpoint.id) + " witnessed " +
                       std::to_string(n) + " entries and there are " + std::to_string(record.count()) + " now"};
  }
  if (n <= 0) return {true, ""};
  if (auto position = models::RecordPosition{record.id_at(n), record.head_at(n)};
      position.current_hash != checkpoint.head_hash) {
    return {false, "entry #" + std::to_string(position.id) + " stands where the " + std::to_string(n) +
                       "th entry stood when the record was witnessed, and it is not the same entry"};
  }
  if (!checkpoint.merkle_root.empty() && record.root_over_first(n) != checkpoint.merkle_root) {
    return {false, "the entries the checkpoint witnessed no longer hash to the root it recorded"};
  }
  return {true, ""};
}

// Line breaks and tabs become spaces, other controls (C0 and DEL) go; the ends are trimmed.
std::string without_controls(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') continue;  // CRLF is one break
    if (c == '\r' || c == '\n' || c == '\t') {
      out += ' ';
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) {
      out += c;
    }
  }
  return text::trim(out);
}

std::string two_digits(int value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// A member of a receipt as text: a string as it is, nothing as "", anything else as its JSON.
std::string text_member(const json& data, std::string_view key) {
  auto found = data.find(key);
  if (found == data.end() || found->is_null()) return "";
  if (found->is_string()) return found->get<std::string>();
  return found->dump();
}

// A receipt's `entries` as a whole number of at least zero: an integer, a whole double, or text of
// digits (an optional plus sign, white space around); absent or empty counts as 0.
std::optional<long long> whole_number(const json& data) {
  auto found = data.find("entries");
  if (found == data.end() || found->is_null()) return 0;
  if (found->is_number_unsigned()) {
    if (found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return {};
    return static_cast<long long>(found->get<std::uint64_t>());
  }
  if (found->is_number_integer()) {
    const long long value = found->get<long long>();
    return value < 0 ? std::nullopt : std::optional<long long>(value);
  }
  if (found->is_number_float()) {
    const double value = found->get<double>();
    if (!(value >= 0 && value < 9e15) || value != std::floor(value)) return {};
    return static_cast<long long>(value);
  }
  if (!found->is_string()) return {};
  std::string digits = text::trim(found->get<std::string>());
  if (digits.empty()) return 0;
  if (digits.front() == '+') digits.erase(0, 1);
  if (digits.empty() || digits.size() > 18) return {};
  for (char c : digits) {
    if (c < '0' || c > '9') return {};
  }
  return std::stoll(digits);
}

bool acceptable(const json& candidate) {
  if (!candidate.is_object()) return false;
  auto kind = candidate.find("kind");
  if (kind == candidate.end() || !kind->is_string() || kind->get<std::string>() != RECEIPT_KIND) return false;
  for (std::string_view field : RECEIPT_FIELDS) {
    if (!candidate.contains(field)) return false;
  }
  return true;
}

std::optional<json> json_receipt(std::string_view text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  json candidate = value.contains("quorva_receipt") ? value["quorva_receipt"] : value;
  if (!acceptable(candidate)) return std::nullopt;
  return candidate;
}

// The value of the first line that begins with the label followed by white space; nothing when
// no line does.
std::optional<std::string> labelled(const std::vector<std::string>& lines, std::string_view label) {
  for (const std::string& line : lines) {
    if (line.size() > label.size() && line.compare(0, label.size(), label) == 0 &&
        std::isspace(static_cast<unsigned char>(line[label.size()]))) {
      return text::trim(line.substr(label.size()));
    }
  }
  return std::nullopt;
}

std::optional<json> text_receipt(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string& line : text::split(std::string(text), '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  const std::string entries_text = labelled(lines, "Entries").value_or("");
  std::size_t digits = 0;
  while (digits < entries_text.size() && std::isdigit(static_cast<unsigned char>(entries_text[digits]))) ++digits;
  const std::string head = labelled(lines, "Head").value_or("");
  const std::string root = labelled(lines, "Merkle root").value_or("");
  if (digits == 0 || head.empty() || root.empty()) return std::nullopt;

  const std::string recorded = labelled(lines, "Recorded").value_or("");
  std::vector<std::string> words;
  for (const std::string& word : text::split(recorded, ' ')) {
    if (!word.empty()) words.push_back(word);
  }
  std::string checked_at = words.empty() ? "" : words[0];
  if (words.size() > 1) checked_at += " " + words[1];
  const std::size_t by = recorded.find(" by ");
  json receipt = json::object();
  receipt["kind"] = RECEIPT_KIND;
  receipt["version"] = RECEIPT_VERSION;
  receipt["product"] = identity::product_name;
  receipt["business"] = labelled(lines, "Business").value_or("");
  receipt["checked_at"] = checked_at;
  receipt["found_by"] = by == std::string::npos ? "" : text::trim(recorded.substr(by + 4));
  receipt["entries"] = entries_text.substr(0, digits);
  receipt["head_hash"] = head;
  receipt["merkle_root"] = root;
  receipt["ledger_digest"] = labelled(lines, "Ledger digest").value_or("");
  receipt["checkpoint_hash"] = labelled(lines, "Receipt").value_or("");
  receipt["note"] = labelled(lines, "Note").value_or("");
  receipt["from"] = "text";
  return receipt;
}

std::string padded(std::string_view label) {
  std::string line(label);
  if (line.size() < 15) line.append(15 - line.size(), ' ');
  return line;
}

}  // namespace

// ---- Time stamps ---------------------------------------------------------------------------

std::string stamp(const std::optional<clock::DateTime>& value) {
  if (!value) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(value->date.year()),
                static_cast<unsigned>(value->date.month()), static_cast<unsigned>(value->date.day()), value->hour,
                value->minute, value->second);
  return buffer;
}

std::string stamp(std::string_view text) { return std::string(text); }

std::string when(const IntegrityCheckpoint& checkpoint) {
  if (!checkpoint.checked_at) return "";
  return clock::format_pattern(*checkpoint.checked_at, "%d %b %Y, %I:%M %p");
}

json claim(const IntegrityCheckpoint& checkpoint) {
  return {{"checked_at", stamp(checkpoint.checked_at)},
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
          {"previous", checkpoint.previous_checkpoint_hash}};
}

std::string fingerprint(const IntegrityCheckpoint& checkpoint) { return canonical::sha256(claim(checkpoint)); }

// ---- Measuring and recording -------------------------------------------------------------

Measure measure(db::UnitOfWork& unit) {
  Measure measured;
  const models::RecordCounts counts = models::record_counts(unit);
  measured.entries = counts.entries;
  measured.posted = counts.posted;
  if (auto last = models::nth_record_entry(unit, counts.entries)) measured.head_hash = last->current_hash;
  // The tree and the chain each read the whole record: side by side when the unit holds no
  // writes of its own (a connection of its own then sees the same rows).
  std::future<std::string> root;
  if (!unit.has_pending_writes()) {
    root = std::async(std::launch::async, [&pool = unit.pool()] {
      db::UnitOfWork reader(pool);
      return ledger_tree::ledger_root(reader);
    });
  }
  measured.ledger_digest = ledger::ledger_merkle_root(unit);
  const models::PackSummary packs = models::sealed_pack_summary(unit);
  measured.packs = packs.packs;
  measured.last_pack_hash = packs.last_pack_hash;
  const ledger::ChainReport chain = ledger::verify_hash_chain(unit);
  measured.merkle_root = root.valid() ? root.get() : ledger_tree::ledger_root(unit);
  measured.ok = chain.integrity_ok;
  measured.broken_links = chain.broken_links;
  return measured;
}

std::string clean_note(std::string_view note) { return text::cut_utf8(without_controls(note), 300); }

IntegrityCheckpoint record_checkpoint(db::UnitOfWork& unit, std::string_view found_by, std::string_view note,
                                      bool commit) {
  write_lock::Guard guard(unit);  // two recordings must not link to the same predecessor
  const Measure measured = measure(unit);
  const std::optional<IntegrityCheckpoint> newest = models::load_latest_checkpoint(unit);

  IntegrityCheckpoint checkpoint;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto day = std::chrono::floor<std::chrono::days>(now);
  const std::chrono::hh_mm_ss time(now - day);
  checkpoint.checked_at =
      clock::DateTime{std::chrono::year_month_day(day), static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
  checkpoint.entries = measured.entries;
  checkpoint.posted = measured.posted;
  checkpoint.head_hash = measured.head_hash;
  checkpoint.merkle_root = measured.merkle_root;
  checkpoint.ledger_digest = measured.ledger_digest;
  checkpoint.packs = measured.packs;
  checkpoint.last_pack_hash = measured.last_pack_hash;
  checkpoint.ok = measured.ok;
  checkpoint.broken_links = measured.broken_links;
  checkpoint.found_by = text::cut_utf8(without_controls(found_by), 100);
  if (checkpoint.found_by.empty()) checkpoint.found_by = "system";
  checkpoint.note = clean_note(note);
  checkpoint.previous_checkpoint_hash = newest ? newest->checkpoint_hash : "";
  checkpoint.checkpoint_hash = fingerprint(checkpoint);
  const long long id = models::insert_checkpoint(unit, checkpoint);
  if (commit) unit.commit();
  return models::load_checkpoint(unit, id).value();
}

std::optional<IntegrityCheckpoint> latest(db::UnitOfWork& unit) { return models::load_latest_checkpoint(unit); }

std::vector<IntegrityCheckpoint> all_of_them(db::UnitOfWork& unit) { return models::load_checkpoints(unit); }

clock::Date local_date_of(const clock::DateTime& utc) {
  const auto day = std::chrono::sys_days(utc.date);
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(day) + utc.hour * 3600 + utc.minute * 60 + utc.second;
  std::tm local{};
  localtime_r(&seconds, &local);
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

bool recorded_today(db::UnitOfWork& unit, std::optional<clock::Date> today) {
  const clock::Date wanted = today.value_or(clock::today());
  for (const std::string& stored : models::checkpoint_times(unit)) {
    const std::optional<clock::DateTime> parsed = clock::parse_date_time(stored);
    if (parsed && local_date_of(*parsed) == wanted) return true;
  }
  return false;
}

// ---- Checking ------------------------------------------------------------------------------

Verdict checkpoint_still_holds(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint) {
  RecordView record(unit);
  return still_holds(record, checkpoint);
}

std::vector<Verdict> still_holds_each(db::UnitOfWork& unit, const std::vector<IntegrityCheckpoint>& checkpoints) {
  RecordView record(unit);
  std::vector<Verdict> verdicts;
  for (const IntegrityCheckpoint& checkpoint : checkpoints) verdicts.push_back(still_holds(record, checkpoint));
  return verdicts;
}

LogVerification verify_checkpoints(db::UnitOfWork& unit, std::vector<Verdict>* each) {
  LogVerification result;
  const std::vector<IntegrityCheckpoint> log = models::load_checkpoints(unit);
  result.count = static_cast<long long>(log.size());
  result.witnessed = !log.empty();
  if (!log.empty()) result.latest = log.back();
  std::string expected;
  for (const IntegrityCheckpoint& checkpoint : log) {
    const std::string id = std::to_string(checkpoint.id);
    if (checkpoint.previous_checkpoint_hash != expected) {
      result.problems.push_back("checkpoint " + id +
                                " does not link to the one before it - the log of checks has itself been altered");
    }
    if (fingerprint(checkpoint) != checkpoint.checkpoint_hash) {
      result.problems.push_back("checkpoint " + id + " does not match its own fingerprint");
    }
    expected = checkpoint.checkpoint_hash;
  }
  RecordView record(unit);
  bool reported = false;
  for (const IntegrityCheckpoint& checkpoint : log) {
    const Verdict verdict = still_holds(record, checkpoint);
    if (each) each->push_back(verdict);
    if (!verdict.ok && !reported) {
      result.problems.push_back("checkpoint " + std::to_string(checkpoint.id) + ": " + verdict.reason);
      reported = true;  // only the first that fails
      if (!each) break;
    }
  }
  result.ok = result.problems.empty();
  return result;
}

// ---- Receipts ------------------------------------------------------------------------------

nlohmann::ordered_json receipt(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint) {
  nlohmann::ordered_json data;
  data["kind"] = RECEIPT_KIND;
  data["version"] = RECEIPT_VERSION;
  data["product"] = std::string(identity::product_name) + " " + std::string(identity::version);
  data["business"] = settings::get(unit, settings::SettingKey::company_name);
  data["checkpoint"] = checkpoint.id;
  data["checked_at"] = stamp(checkpoint.checked_at) + "Z";
  data["found_by"] = checkpoint.found_by;
  data["entries"] = checkpoint.entries;
  data["posted"] = checkpoint.posted;
  data["head_hash"] = checkpoint.head_hash;
  data["merkle_root"] = checkpoint.merkle_root;
  data["ledger_digest"] = checkpoint.ledger_digest;
  data["packs"] = checkpoint.packs;
  data["last_pack_hash"] = checkpoint.last_pack_hash;
  data["ok"] = checkpoint.ok;
  data["broken_links"] = checkpoint.broken_links;
  data["note"] = checkpoint.note;
  data["previous_checkpoint_hash"] = checkpoint.previous_checkpoint_hash;
  data["checkpoint_hash"] = checkpoint.checkpoint_hash;
  return data;
}

nlohmann::ordered_json receipt_json(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint) {
  return receipt(unit, checkpoint);
}

std::string receipt_text(db::UnitOfWork& unit, const IntegrityCheckpoint& checkpoint) {
  const nlohmann::ordered_json data = receipt(unit, checkpoint);
  const std::string business = data["business"].get<std::string>();
  std::string time = data["checked_at"].get<std::string>();
  for (char& c : time) {
    if (c == 'T') c = ' ';
  }
  if (!time.empty() && time.back() == 'Z') time.pop_back();
  time = time.substr(0, 19);
  const std::string found_by = checkpoint.found_by.empty() ? "system" : checkpoint.found_by;
  const std::string title = "Quorva integrity receipt";
  std::vector<std::string> lines = {
      title,
      std::string(title.size(), '-'),
      padded("Business") + (business.empty() ? "(not set)" : business),
      padded("Recorded") + time + " UTC by " + found_by,
      padded("Entries") + std::to_string(checkpoint.entries) + " (" + std::to_string(checkpoint.posted) + " posted)",
      padded("Sealed packs") + std::to_string(checkpoint.packs),
      padded("Result") + (checkpoint.ok ? "intact" : std::to_string(checkpoint.broken_links) + " broken links"),
      "",
      padded("Head") + (checkpoint.head_hash.empty() ? "(no entries yet)" : checkpoint.head_hash),
      padded("Merkle root") + checkpoint.merkle_root,
      padded("Ledger digest") + checkpoint.ledger_digest,
      "",
      padded("Receipt") + checkpoint.checkpoint_hash,
  };
  if (!checkpoint.note.empty()) lines.push_back(padded("Note") + checkpoint.note);
  for (const char* line : {"", "Keep this. If the books are ever rewritten, they will not reproduce",
                           "the two fingerprints above, and this copy is the proof of it.", "",
                           "To check it: open Quorva -> Audit trail -> Checkpoints -> Check a receipt,",
                           "or run verify.py from an exported audit bundle against this file."}) {
    lines.emplace_back(line);
  }
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::optional<json> parse_receipt(std::string_view pasted) {
  const std::string text = text::trim(std::string(pasted));
  if (text.empty()) return std::nullopt;
  if (text.find("Quorva integrity receipt") != std::string::npos) {
    if (auto found = text_receipt(text)) return found;
  }
  if (auto found = json_receipt(text)) return found;
  const std::size_t first = text.find('{');
  const std::size_t last = text.rfind('}');
  if (first != std::string::npos && last != std::string::npos && first < last) {
    return json_receipt(std::string_view(text).substr(first, last - first + 1));
  }
  return std::nullopt;
}

ReceiptVerdict verify_receipt(db::UnitOfWork& unit, std::string_view pasted) {
  if (pasted.size() > MAX_RECEIPT_BYTES) return {false, std::string(RECEIPT_TOO_LARGE)};
  std::optional<json> parsed = parse_receipt(pasted);
  return verify_parsed_receipt(unit, parsed ? *parsed : json());
}

ReceiptVerdict verify_parsed_receipt(db::UnitOfWork& unit, const json& data) {
  ReceiptVerdict verdict;
  auto kind = data.is_object() ? data.find("kind") : data.end();
  if (!data.is_object() || kind == data.end() || !kind->is_string() || kind->get<std::string>() != RECEIPT_KIND) {
    verdict.reason = "That is not a Quorva integrity receipt.";
    return verdict;
  }
  std::string missing;
  for (std::string_view field : RECEIPT_FIELDS) {
    if (data.contains(field)) continue;
    if (!missing.empty()) missing += ", ";
    missing += field;
  }
  if (!missing.empty()) {
    verdict.reason = "The receipt is missing " + missing + ".";
    return verdict;
  }
  const std::optional<long long> covered = whole_number(data);
  if (!covered) {
    verdict.reason = "The receipt does not say how many entries it covers.";
    return verdict;
  }
  const long long n = *covered;
  RecordView record(unit);
  if (record.count() < n) {
    verdict.reason = "The receipt covers " + std::to_string(n) + " entries and the record holds " +
                     std::to_string(record.count()) + ". The record is shorter than the copy you were given.";
    return verdict;
  }
  const std::string head_hash = text_member(data, "head_hash");
  const std::string merkle_root = text_member(data, "merkle_root");
  if (n > 0) {
    if (record.head_at(n) != head_hash) {
      verdict.reason = "Entry #" + std::to_string(record.id_at(n)) +
                       " is where the receipt's last entry should be, and its fingerprint is different. The record "
                       "has been rewritten since this receipt was issued.";
      return verdict;
    }
    if (!merkle_root.empty() && record.root_over_first(n) != merkle_root) {
      verdict.reason =
          "The entries the receipt covers no longer hash to the Merkle root it records. The record has been "
          "rewritten since this receipt was issued.";
      return verdict;
    }
  }
  verdict.ok = true;
  verdict.entries = n;
  verdict.head_hash = head_hash;
  verdict.merkle_root = merkle_root;
  verdict.checked_at = text_member(data, "checked_at");
  verdict.note = "The record still contains everything this receipt witnessed (" + std::to_string(n) +
                 " entries). Work done since is not covered by it.";
  return verdict;
}

}  // namespace quorva::checkpoints
