#pragma once
// The assurance programme: sixteen arithmetic checks (A01 to A16) run on the rows as they stand,
// every time they are asked for. A procedure reports what it found with the rows behind it and
// never judges; nothing is stored or cached.
//
// Amounts in rows are exact decimal text (never a double); integers stay integers. Each run
// reads through the caller's unit of work and writes nothing.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::procedures {

struct Procedure {
  Procedure() = default;
  Procedure(std::string code, std::string title, std::string objective)
      : code(std::move(code)), title(std::move(title)), objective(std::move(objective)) {}

  std::string code;  // "A01" ... "A16"
  std::string title;
  std::string objective;
  std::string status = "pass";  // "pass", "exception" or "info"
  std::string summary;
  nlohmann::json rows = nlohmann::json::array();  // objects: column key -> text or integer
  std::vector<std::pair<std::string, std::string>> columns;  // (key, label) in order
  std::string action;

  // The number of rows when the status is "exception", otherwise 0.
  long long exceptions() const;
  // "No exceptions", "Exceptions to look at", "For information" (any other status as itself).
  std::string status_label() const;
};

// One sealed pack's verdict as the packs module gives it.
struct PackVerdict {
  bool ok = true;
  std::string reason;
};

// How a sealed pack is re-verified: the packs module's own verification unless a caller installs
// another; with none installed (an empty function), A12 lists the packs and says they were not verified.
using PackVerifier = std::function<PackVerdict(db::UnitOfWork&, long long pack_id)>;
void set_pack_verifier(PackVerifier verifier);

// All sixteen, sorted: exceptions, then "info", then "pass" (anything else last), each by code.
std::vector<Procedure> run_procedures(db::UnitOfWork& unit, std::optional<clock::Date> today = std::nullopt);

// The procedure with that code (already upper-cased by the caller) from a whole run, or nothing.
std::optional<Procedure> working_paper(db::UnitOfWork& unit, const std::string& code,
                                       std::optional<clock::Date> today = std::nullopt);

// The working paper as CSV: fields quoted only when they hold a comma, a quote or a line break,
// every record ended by CRLF. Text cells that a spreadsheet would read as a formula (leading
// =, +, - or @) get a leading apostrophe; amounts and integers the program wrote stay numbers.
std::string working_paper_csv(const Procedure& procedure);

// The procedure as the templates read it: every member plus `exceptions` and `status_label`.
nlohmann::json procedure_record(const Procedure& procedure);

}  // namespace quorva::procedures
