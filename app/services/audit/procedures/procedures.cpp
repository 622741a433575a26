// Running the programme, sealed packs and housekeeping, and the working paper as CSV.

#include "services/audit/procedures/procedures.hpp"

#include <algorithm>
#include <mutex>

#include "core/text.hpp"
#include "db/settings_store.hpp"
#include "models/audit/audit_pack.hpp"
#include "services/access/auth/auth.hpp"
#include "services/access/roles/roles.hpp"
#include "services/audit/packs/packs.hpp"
#include "services/audit/procedures/support.hpp"
#include "services/frame/logs/logs.hpp"

namespace quorva::procedures {

using nlohmann::json;

namespace {

// Packs are re-verified by the module that seals them; a pack that can no longer be read fails.
PackVerdict verify_with_packs(db::UnitOfWork& unit, long long pack_id) {
  const std::optional<models::AuditPack> pack = models::load_pack(unit, pack_id);
  if (!pack) return {false, "the pack could not be read"};
  const packs::PackVerdict verdict = packs::verify_pack(unit, *pack);
  return {verdict.ok, verdict.reason};
}

std::mutex verifier_mutex;
PackVerifier installed_verifier = verify_with_packs;

int status_rank(const std::string& status) {
  if (status == "exception") return 0;
  if (status == "info") return 1;
  if (status == "pass") return 2;
  return 3;
}

std::string column_text(const SQLite::Column& column) { return column.isNull() ? "" : column.getString(); }

// A field quoted only when it holds a comma, a double quote or a line break.
std::string csv_field(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Whether a cell is a figure the program wrote: digits with optional commas, point and minus.
bool is_figure(const std::string& value) {
  std::size_t at = value.rfind('-', 0) == 0 ? 1 : 0;
  if (at >= value.size()) return false;
  bool digit = false;
  for (; at < value.size(); ++at) {
    const char c = value[at];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ',' && c != '.') {
      return false;
    }
  }
  return digit;
}

// A text cell a spreadsheet would take for a formula gets a leading apostrophe.
std::string cell(const json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (!value.is_string()) return "";
  const std::string text = value.get<std::string>();
  if (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos && !is_figure(text)) {
    return "'" + text;
  }
  return text;
}

std::string record(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + csv_field(fields[i]);
  return line + "\r\n";
}

}  // namespace

long long Procedure::exceptions() const { return status == "exception" ? static_cast<long long>(rows.size()) : 0; }

std::string Procedure::status_label() const {
  if (status == "pass") return "No exceptions";
  if (status == "exception") return "Exceptions to look at";
  if (status == "info") return "For information";
  return status;
}

void set_pack_verifier(PackVerifier verifier) {
  std::lock_guard lock(verifier_mutex);
  installed_verifier = std::move(verifier);
}

namespace detail {

Procedure a12(db::UnitOfWork& unit, const PackVerifier& verifier) {
  Procedure p{"A12", "Sealed packages", "Every pack that has been sealed still matches the ledger as it stands now."};
  p.action = "If a pack fails, the period it covers has moved since it was sealed.";
  p.columns = {{"pack", "Pack"},
               {"period", "Period"},
               {"label", "What it covers"},
               {"result", "Verification"},
               {"sealed", "Sealed"}};
  long long failing = 0, unverified = 0;
  if (table_exists(unit, "audit_packs")) {
    SQLite::Statement packs(unit.connection(),
                            "SELECT id, period_start, period_end, label, created_at FROM audit_packs ORDER BY id");
    std::vector<json> rows;
    std::vector<long long> ids;
    while (packs.executeStep()) {
      ids.push_back(packs.getColumn(0).getInt64());
      const std::string sealed = column_text(packs.getColumn(4));
      std::string when = sealed.size() >= 16 ? sealed.substr(0, 16) : sealed;
      if (when.size() > 10) when[10] = ' ';
      rows.push_back({{"pack", ref(ids.back())},
                      {"period", column_text(packs.getColumn(1)).substr(0, 10) + " to " +
                                     column_text(packs.getColumn(2)).substr(0, 10)},
                      {"label", column_text(packs.getColumn(3))},
                      {"sealed", when}});
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (verifier) {
        const PackVerdict verdict = verifier(unit, ids[i]);
        if (!verdict.ok) ++failing;
        rows[i]["result"] = verdict.ok ? std::string("verifies") : "FAILS: " + verdict.reason;
      } else {
        ++unverified;
        rows[i]["result"] = "not verified here";
      }
      p.rows.push_back(std::move(rows[i]));
    }
  }
  const std::string n = std::to_string(p.rows.size());
  if (p.rows.empty()) {
    p.status = "info";
    p.summary = "Nothing has been sealed into a package yet.";
  } else if (failing > 0) {
    p.status = "exception";
    p.summary = std::to_string(failing) + " sealed packages no longer match the ledger.";
  } else if (unverified > 0) {
    p.status = "info";
    p.summary = n + " packages sealed; this program cannot verify them.";
  } else {
    p.summary = n + " packages sealed, all still matching the ledger.";
  }
  return p;
}

Procedure a13(db::UnitOfWork& unit) {
  Procedure p{"A13", "Access and housekeeping",
              "Who can sign in, when the books were last backed up, and whether anything failed quietly while people "
              "were working."};
  p.action = "Take a backup, and turn off any sign-in that is no longer needed.";
  p.columns = {{"item", "Item"}, {"detail", "Detail"}};
  for (const roles::Role& role : roles::all_roles()) {
    p.rows.push_back({{"item", std::string(role.label)},
                      {"detail", auth::role_enabled(unit, std::string(role.name)) ? "can sign in" : "off"}});
  }
  const std::string backup = settings::get(unit, "last_backup_at", "");
  p.rows.push_back({{"item", "Last backup"}, {"detail", backup.empty() ? "never" : backup}});
  long long errors = 0;
  std::string newest;
  for (const logs::Entry& entry : logs::entries(200)) {
    if (entry.level != "ERROR") continue;
    if (errors++ == 0) newest = entry.summary;
  }
  p.rows.push_back({{"item", "Errors in the log"}, {"detail", std::to_string(errors)}});
  if (errors > 0) {
    p.status = "info";
    p.summary = std::to_string(errors) + " errors are recorded in the log; the last was " + first(newest, 60) + ".";
  } else {
    p.summary = "No errors in the log.";
  }
  return p;
}

}  // namespace detail

std::vector<Procedure> run_procedures(db::UnitOfWork& unit, std::optional<clock::Date> today) {
  const clock::Date day = today.value_or(clock::today());
  PackVerifier verifier;
  {
    std::lock_guard lock(verifier_mutex);
    verifier = installed_verifier;
  }
  using namespace detail;
  std::vector<Procedure> all;
  const ledger::ChainReport chain = ledger::verify_hash_chain(unit);
  all.push_back(a01(unit, chain));
  all.push_back(a02(unit, chain));
  all.push_back(a03(unit, day));
  all.push_back(a04(unit, day));
  all.push_back(a05(unit, day));
  all.push_back(a06(unit, day));
  all.push_back(a07(unit));
  all.push_back(a08(unit));
  all.push_back(a09(unit, day));
  all.push_back(a10(unit));
  all.push_back(a11(unit, day));
  all.push_back(a12(unit, verifier));
  all.push_back(a13(unit));
  all.push_back(a14(unit, day));
  all.push_back(a15(unit, chain));
  all.push_back(a16(unit));
  std::stable_sort(all.begin(), all.end(), [](const Procedure& a, const Procedure& b) {
    const int ra = status_rank(a.status), rb = status_rank(b.status);
    return ra != rb ? ra < rb : a.code < b.code;
  });
  return all;
}

std::optional<Procedure> working_paper(db::UnitOfWork& unit, const std::string& code,
                                       std::optional<clock::Date> today) {
  for (Procedure& procedure : run_procedures(unit, today)) {
    if (procedure.code == code) return std::move(procedure);
  }
  return std::nullopt;
}

std::string working_paper_csv(const Procedure& procedure) {
  std::string out;
  out += record({"Quorva working paper", procedure.code, cell(procedure.title)});
  out += record({"Objective", cell(procedure.objective)});
  out += record({"Result", procedure.status_label(), cell(procedure.summary)});
  out += "\r\n";
  if (procedure.rows.empty()) return out;
  std::vector<std::string> labels;
  for (const auto& [key, label] : procedure.columns) labels.push_back(label);
  out += record(labels);
  for (const json& row : procedure.rows) {
    std::vector<std::string> fields;
    for (const auto& [key, label] : procedure.columns) fields.push_back(row.contains(key) ? cell(row[key]) : "");
    out += record(fields);
  }
  return out;
}

json procedure_record(const Procedure& procedure) {
  json columns = json::array();
  for (const auto& [key, label] : procedure.columns) columns.push_back({{"key", key}, {"label", label}});
  // Rows as lists in column order, so a template walks them without looking keys up.
  json cells = json::array();
  for (const json& row : procedure.rows) {
    json line = json::array();
    for (const auto& [key, label] : procedure.columns) line.push_back(row.contains(key) ? row[key] : json(""));
    cells.push_back(std::move(line));
  }
  return {{"code", procedure.code},
          {"title", procedure.title},
          {"objective", procedure.objective},
          {"status", procedure.status},
          {"status_label", procedure.status_label()},
          {"summary", procedure.summary},
          {"rows", procedure.rows},
          {"cells", std::move(cells)},
          {"columns", std::move(columns)},
          {"action", procedure.action},
          {"exceptions", procedure.exceptions()}};
}

}  // namespace quorva::procedures
