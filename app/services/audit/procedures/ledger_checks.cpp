// The procedures that read the journal itself: integrity, double entry, journals, duplicate
// payments, cut-off, reproduction, completeness and who did what.

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "core/text.hpp"
#include "models/audit/integrity_checkpoint.hpp"
#include "services/audit/checkpoints/checkpoints.hpp"
#include "services/audit/procedures/support.hpp"
#include "services/books/ledger/ledger.hpp"
#include "services/books/money/money.hpp"
#include "services/books/reports/reports.hpp"

namespace quorva::procedures::detail {

using nlohmann::json;

namespace {

std::string column_text(const SQLite::Column& column) { return column.isNull() ? "" : column.getString(); }

// Debit and credit sums of one entry's lines, each line rounded to the cent as stored.
std::pair<Decimal, Decimal> sides(db::UnitOfWork& unit, long long entry_id) {
  SQLite::Statement lines(unit.connection(), "SELECT debit, credit FROM journal_lines WHERE journal_entry_id = ?");
  lines.bind(1, static_cast<int64_t>(entry_id));
  Decimal debits = money::ZERO, credits = money::ZERO;
  while (lines.executeStep()) {
    debits += money::to_decimal(lines.getColumn(0).getDouble());
    credits += money::to_decimal(lines.getColumn(1).getDouble());
  }
  return {money::money(debits), money::money(credits)};
}

}  // namespace

Procedure a01(db::UnitOfWork& unit, const ledger::ChainReport& chain) {
  Procedure p{"A01", "Ledger integrity",
              "Every entry still carries the fingerprint it was sealed with, and each one includes the fingerprint of "
              "the entry before it."};
  p.action = "If a link is broken, find out what wrote to the database outside Quorva.";
  // An entry with both a link and a content problem is one entry that no longer matches.
  std::set<long long> broken;
  for (const ledger::ChainIssue& issue : chain.details) broken.insert(issue.id);
  const long long problems = static_cast<long long>(broken.size());
  const long long verified = chain.total_entries - problems;
  p.columns = {{"entries", "Entries"},
               {"verified", "Verified"},
               {"broken links", "Broken links"},
               {"merkle root", "Ledger digest"}};
  p.rows.push_back({{"entries", chain.total_entries},
                    {"verified", verified},
                    {"broken links", problems},
                    {"merkle root", ledger::ledger_merkle_root(unit).substr(0, 32) + "\u2026"}});
  if (problems > 0) {
    p.status = "exception";
    p.summary = std::to_string(problems) +
                " entries no longer match their fingerprint. That means somebody changed the database directly.";
  } else {
    p.summary = std::to_string(verified) + " entries verified, no breaks in the chain.";
  }
  return p;
}

Procedure a02(db::UnitOfWork& unit, const ledger::ChainReport& chain) {
  Procedure p{"A02", "Double entry",
              "Every transaction moves money from somewhere to somewhere else: the two sides of each entry must be "
              "equal."};
  p.action = "An unbalanced entry is a defect in the books - report it before anything else.";
  p.columns = {{"entry", "Entry"}, {"date", "Date"}, {"debits", "Debits"}, {"credits", "Credits"},
               {"description", "Description"}};
  // The chain check names the posted entries whose stored sums may be off; voided entries are
  // few and judged each. Both are then summed exactly.
  std::set<long long> candidates(chain.balance_candidates.begin(), chain.balance_candidates.end());
  SQLite::Statement voids(unit.connection(), "SELECT id FROM journal_entries WHERE status = 'VOID'");
  while (voids.executeStep()) candidates.insert(voids.getColumn(0).getInt64());
  SQLite::Statement entry(unit.connection(),
                          "SELECT date, description FROM journal_entries WHERE id = ? AND status IS NOT 'DRAFT'");
  for (long long id : candidates) {
    const auto [debits, credits] = sides(unit, id);
    if (debits == credits) continue;
    entry.reset();
    entry.bind(1, static_cast<int64_t>(id));
    if (!entry.executeStep()) continue;
    p.rows.push_back({{"entry", ref(id)},
                      {"date", column_text(entry.getColumn(0))},
                      {"debits", amount_text(debits)},
                      {"credits", amount_text(credits)},
                      {"description", first(column_text(entry.getColumn(1)), 60)}});
  }
  if (!p.rows.empty()) {
    p.status = "exception";
    p.summary = std::to_string(p.rows.size()) + " entries do not balance.";
  } else {
    p.summary = "Every entry balances: money in equals money out.";
  }
  return p;
}

Procedure a07(db::UnitOfWork& unit) {
  Procedure p{"A07", "Journal entries",
              "Entries that did not come from an invoice, a bill or the bank are where adjustments hide. They are "
              "listed, with who posted them and when."};
  p.action = "Ask for the paperwork behind any manual entry you cannot explain.";
  p.columns = {{"entry", "Entry"}, {"date", "Date"}, {"amount", "Amount"}, {"by", "Posted by"},
               {"description", "Description"}};
  SQLite::Statement query(unit.connection(),
                          "SELECT e.id, e.date, e.created_by, e.description FROM journal_entries e "
                          "WHERE e.status = 'POSTED' AND e.entry_type = 'MANUAL' ORDER BY e.id DESC LIMIT 60");
  while (query.executeStep()) {
    const long long id = query.getColumn(0).getInt64();
    p.rows.push_back({{"entry", ref(id)},
                      {"date", column_text(query.getColumn(1))},
                      {"amount", dollar_text(sides(unit, id).first)},
                      {"by", column_text(query.getColumn(2))},
                      {"description", first(column_text(query.getColumn(3)), 70)}});
  }
  if (!p.rows.empty()) {
    p.status = "info";
    p.summary = std::to_string(p.rows.size()) + " manual entries in the books.";
  } else {
    p.summary = "No manual entries: everything came from a document or the bank.";
  }
  return p;
}

Procedure a08(db::UnitOfWork& unit) {
  Procedure p{"A08", "Duplicate payments",
              "The same amount to the same supplier twice within a week is usually a mistake, and sometimes a fraud."};
  p.action = "Check each pair against the supplier statement before you pay anything again.";
  p.columns = {{"entry", "Entry"}, {"date", "Date"}, {"amount", "Amount"}, {"repeats", "Repeats"},
               {"description", "Description"}};
  struct Seen {
    long long id;
    std::string date;
    long days;
  };
  std::map<std::pair<Decimal, std::string>, Seen> remembered;
  // Totals summed exactly per entry from its lines, read in one ordered pass.
  SQLite::Statement query(unit.connection(),
                          "SELECT e.id, e.date, e.description, l.debit FROM journal_entries e "
                          "JOIN journal_lines l ON l.journal_entry_id = e.id "
                          "WHERE e.status = 'POSTED' AND e.entry_type IN ('PAYMENT', 'MANUAL', 'BILL') "
                          "ORDER BY e.date, e.id");
  long long current = -1;
  std::string date, description;
  Decimal total = money::ZERO;
  auto finish = [&]() {
    if (current < 0) return;
    const Decimal sum = money::money(total);
    if (sum <= money::ZERO) return;
    const auto parsed = clock::parse_iso_date(date);
    const long days = parsed ? clock::days_since_epoch(*parsed) : 0;
    const auto key = std::pair{sum, first(text::to_lower(text::trim(description)), 28)};
    auto found = remembered.find(key);
    if (found != remembered.end() && days - found->second.days <= 7) {
      p.rows.push_back({{"entry", ref(current)},
                        {"date", date},
                        {"amount", dollar_text(sum)},
                        {"repeats", ref(found->second.id) + " on " + found->second.date},
                        {"description", first(description, 50)}});
    } else {
      remembered[key] = Seen{current, date, days};
    }
  };
  while (query.executeStep()) {
    const long long id = query.getColumn(0).getInt64();
    if (id != current) {
      finish();
      current = id;
      date = column_text(query.getColumn(1));
      description = column_text(query.getColumn(2));
      total = money::ZERO;
    }
    total += money::to_decimal(query.getColumn(3).getDouble());
  }
  finish();
  if (!p.rows.empty()) {
    p.status = "exception";
    p.summary = std::to_string(p.rows.size()) + " pairs look like the same payment twice.";
  } else {
    p.summary = "Nothing repeats: no two payments of the same amount to the same payee within a week.";
  }
  return p;
}

Procedure a09(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A09", "Cut-off",
              "Entries dated in the future, or dated inside a period that has already been packed and closed, are the "
              "two ways a figure moves after the fact."};
  p.action = "Check every future-dated entry, and every entry dated inside a closed period.";
  p.columns = {{"entry", "Entry"}, {"date", "Date"}, {"issue", "Issue"}, {"description", "Description"}};
  long long future = 0, packed = 0;
  SQLite::Statement ahead(unit.connection(),
                          "SELECT id, date, description FROM journal_entries WHERE status = 'POSTED' AND date > ? "
                          "ORDER BY date, id");
  ahead.bind(1, clock::format_iso(today));
  while (ahead.executeStep()) {
    ++future;
    p.rows.push_back({{"entry", ref(ahead.getColumn(0).getInt64())},
                      {"date", column_text(ahead.getColumn(1))},
                      {"issue", "dated in the future"},
                      {"description", first(column_text(ahead.getColumn(2)), 50)}});
  }
  if (table_exists(unit, "audit_packs")) {
    SQLite::Statement packs(unit.connection(),
                            "SELECT id, label, period_start, period_end, COALESCE(last_entry_id, 0) FROM audit_packs "
                            "ORDER BY id");
    SQLite::Statement inside(unit.connection(),
                             "SELECT id, date, description FROM journal_entries WHERE status = 'POSTED' "
                             "AND date >= ? AND date <= ? AND id > ? ORDER BY date, id");
    while (packs.executeStep()) {
      const std::string issue =
          text::trim("inside packed period: " + ref(packs.getColumn(0).getInt64()) + " " +
                     column_text(packs.getColumn(1)));
      inside.reset();
      inside.bind(1, column_text(packs.getColumn(2)).substr(0, 10));
      inside.bind(2, column_text(packs.getColumn(3)).substr(0, 10));
      inside.bind(3, static_cast<int64_t>(packs.getColumn(4).getInt64()));
      while (inside.executeStep()) {
        ++packed;
        p.rows.push_back({{"entry", ref(inside.getColumn(0).getInt64())},
                          {"date", column_text(inside.getColumn(1))},
                          {"issue", issue},
                          {"description", first(column_text(inside.getColumn(2)), 50)}});
      }
    }
  }
  if (!p.rows.empty()) {
    p.status = "exception";
    p.summary = std::to_string(future) + " entries are dated in the future and " + std::to_string(packed) +
                " fall inside a period that has been packed.";
  } else {
    p.summary = "No future-dated entries, and nothing has been posted into a packed period.";
  }
  return p;
}

Procedure a14(db::UnitOfWork& unit, clock::Date today) {
  Procedure p{"A14", "Reproduce the numbers",
              "The reports are recalculated from the raw rows and compared with what the report says - the check that "
              "catches a reporting bug rather than a bookkeeping one."};
  p.action = "If these disagree, the report is wrong even though the ledger is right.";
  p.columns = {{"check", "Check"}, {"reported", "Reported"}, {"recomputed", "From the raw rows"},
               {"difference", "Difference"}};
  const reports::TrialBalance trial = reports::trial_balance(unit, today);
  const reports::BalanceSheet sheet = reports::balance_sheet(unit, today);
  const reports::DateRange year = reports::configured_tax_year(unit, today);
  const reports::ProfitAndLoss profit = reports::profit_and_loss(unit, year.start, year.end);
  // A query of its own over the raw lines, independent of the report code it checks: each
  // line is summed exactly per account, one net figure per account.
  std::map<std::string, Decimal> nets;
  SQLite::Statement lines(unit.connection(),
                          "SELECT l.account_code, l.debit, l.credit FROM journal_lines l "
                          "JOIN journal_entries e ON e.id = l.journal_entry_id "
                          "WHERE e.status IS NOT 'DRAFT' AND e.date <= ?");
  lines.bind(1, clock::format_iso(today));
  while (lines.executeStep()) {
    Decimal& net = nets[lines.getColumn(0).getString()];
    net += money::to_decimal(lines.getColumn(1).getDouble()) - money::to_decimal(lines.getColumn(2).getDouble());
  }
  Decimal debit = money::ZERO, credit = money::ZERO;
  for (const auto& [code, net] : nets) {
    const Decimal rounded = money::money(net);
    if (rounded > money::ZERO) debit += rounded;
    if (rounded < money::ZERO) credit -= rounded;
  }
  long long differing = 0;
  auto add = [&](const std::string& check, const Decimal& reported, const Decimal& recomputed) {
    const std::string difference = dollar_text(money::money(reported) - money::money(recomputed));
    if (difference != "$0.00" && difference != "$-0.00") ++differing;
    p.rows.push_back({{"check", check},
                      {"reported", dollar_text(reported)},
                      {"recomputed", dollar_text(recomputed)},
                      {"difference", difference}});
  };
  add("Trial balance, debit column", trial.total_debit, debit);
  add("Trial balance, credit column", trial.total_credit, credit);
  add("Balance sheet difference", sheet.difference, money::ZERO);
  if (differing > 0) {
    p.status = "exception";
    p.summary = std::to_string(differing) + " figures do not reproduce from the ledger.";
  } else {
    p.summary = "The trial balance reproduces to the cent, and the balance sheet is out by " +
                dollar_text(sheet.difference) + ".";
  }
  p.summary += " Profit for the year to date: " + dollar_text(profit.net_profit) + ".";
  return p;
}

Procedure a15(db::UnitOfWork& unit, const ledger::ChainReport& chain) {
  Procedure p{"A15", "The record is complete",
              "Nothing has been taken out of the ledger: the entries run without a gap, no two carry the same "
              "fingerprint, and the record still contains everything an integrity checkpoint once witnessed."};
  p.action = "A missing entry number is usually a deleted draft. A record shorter than a receipt you hold is not.";
  p.columns = {{"check", "Check"}, {"detail", "What it found"}, {"means", "What it means"}};
  std::vector<long long> gaps;
  long long gap_count = 0;
  std::vector<std::pair<long long, long long>> repeats;  // (earlier, later)
  long long repeat_count = 0, entries = 0, previous = 0;
  std::map<std::string, long long> seen;
  SQLite::Statement record(unit.connection(),
                           "SELECT id, COALESCE(current_hash, '') FROM journal_entries WHERE status IS NOT 'DRAFT' "
                           "ORDER BY id");
  while (record.executeStep()) {
    const long long id = record.getColumn(0).getInt64();
    if (entries > 0) {
      for (long long missing = previous + 1; missing < id; ++missing, ++gap_count) {
        if (gaps.size() < 40) gaps.push_back(missing);
      }
    }
    ++entries;
    previous = id;
    auto [at, fresh] = seen.emplace(record.getColumn(1).getString(), id);
    if (!fresh) {
      ++repeat_count;
      if (repeats.size() < 20) repeats.emplace_back(at->second, id);
    }
  }
  const std::vector<checkpoints::IntegrityCheckpoint> witnessed = checkpoints::all_of_them(unit);
  const std::vector<checkpoints::Verdict> held = checkpoints::still_holds_each(unit, witnessed);
  long long failing = 0;
  if (!chain.details.empty()) {
    const ledger::ChainIssue& head = chain.details.front();
    const auto n = static_cast<long long>(chain.details.size());
    p.rows.push_back({{"check", "The chain does not run end to end"},
                      {"detail", std::to_string(n) + (n == 1 ? " break" : " breaks") + ", the first at entry " +
                                     ref(head.id) + " (" + head.issue + ")"},
                      {"means",
                       "An entry has been removed or altered. A deleted draft leaves a gap in the numbering; this "
                       "leaves a link pointing at nothing."}});
  }
  for (long long gap : gaps) {
    p.rows.push_back({{"check", "Missing entry number"},
                      {"detail", ref(gap) + " is not in the ledger"},
                      {"means", "A draft may have been deleted before it was posted. Anything else needs an answer."}});
  }
  for (const auto& [earlier, later] : repeats) {
    p.rows.push_back({{"check", "Two entries with one fingerprint"},
                      {"detail", "same fingerprint as " + ref(earlier) + " (" + ref(later) + ")"},
                      {"means", "A fingerprint covers the entry number, so this cannot happen by accident."}});
  }
  for (std::size_t i = 0; i < witnessed.size(); ++i) {
    if (held[i].ok) continue;
    ++failing;
    p.rows.push_back({{"check", "Checkpoint " + ref(witnessed[i].id) + " no longer holds"},
                      {"detail", held[i].reason},
                      {"means", "The record has been shortened or rewritten since it was witnessed."}});
  }
  if (!witnessed.empty()) {
    const checkpoints::IntegrityCheckpoint& last = witnessed.back();
    p.rows.push_back({{"check", "Last checkpoint"},
                      {"detail", ref(last.id) + " on " + checkpoints::when(last) + " covering " +
                                     std::to_string(last.entries) + " entries" +
                                     (last.ok ? ", intact" : ", already broken")},
                      {"means",
                       "A receipt for this checkpoint held outside the books is what detects a record rewritten as a "
                       "whole."}});
  } else {
    p.rows.push_back({{"check", "No checkpoint"},
                      {"detail", "the record has never been witnessed"},
                      {"means", "The chain proves integrity inside this file and nothing outside it."}});
  }
  const std::string c = std::to_string(witnessed.size());
  if (!chain.details.empty() || repeat_count > 0 || failing > 0) {
    std::vector<std::string> parts;
    if (!chain.details.empty()) parts.push_back(std::to_string(chain.details.size()) + " broken links");
    if (repeat_count > 0) parts.push_back(std::to_string(repeat_count) + " repeated fingerprints");
    if (failing > 0) parts.push_back(std::to_string(failing) + " checkpoints that no longer hold");
    p.status = "exception";
    p.summary = "Something has been taken out of this record: ";
    for (std::size_t i = 0; i < parts.size(); ++i) p.summary += (i ? "; " : "") + parts[i];
    p.summary += ".";
  } else if (gap_count > 0) {
    p.status = "info";
    p.summary = std::to_string(entries) + " entries, with " + std::to_string(gap_count) + " number" +
                (gap_count == 1 ? "" : "s") + " missing. A deleted draft is the usual reason.";
    if (!witnessed.empty()) p.summary += " Witnessed by " + c + " checkpoints.";
  } else {
    p.summary = std::to_string(entries) + " entries and nothing is missing: no gaps, no repeated fingerprints" +
                (witnessed.empty() ? std::string(". Nothing has witnessed them yet.")
                                   : ", and all " + c + " checkpoints still hold.");
  }
  return p;
}

namespace {

// Whether a UTC creation time falls, in local time, on a weekend, before 06:00 or from 22:00.
bool outside_office_week(const std::string& stored) {
  const std::optional<clock::DateTime> utc = clock::parse_date_time(stored);
  if (!utc) return false;
  const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::sys_days(utc->date)) +
                              utc->hour * 3600 + utc->minute * 60 + utc->second;
  std::tm local{};
  localtime_r(&seconds, &local);
  return local.tm_wday == 0 || local.tm_wday == 6 || local.tm_hour < 6 || local.tm_hour >= 22;
}

}  // namespace

Procedure a16(db::UnitOfWork& unit) {
  Procedure p{"A16", "Who did what",
              "How the entries are distributed between the people who made them: who posts journals, who voids, who "
              "works outside the office week, and whether one person does both halves of the same transaction. A "
              "pattern worth a question, never an error on its own."};
  p.action = "Ask who was watching when one person both entered an entry and undid it.";
  p.columns = {{"user", "Who"},
               {"entries", "Entries posted"},
               {"manual", "Journals"},
               {"voids", "Voids"},
               {"out of hours", "Outside the office week"},
               {"largest", "Largest single entry"},
               {"both", "Entered and reversed"}};
  struct Person {
    std::string name;
    long long entries = 0, manual = 0, voids = 0, out = 0;
    Decimal largest = money::ZERO;
    std::string both;
  };
  std::vector<Person> people;
  std::map<std::string, std::size_t> index;
  std::map<long long, std::string> author;
  std::vector<std::pair<long long, long long>> reversals;  // (reversal, original)
  SQLite::Statement query(unit.connection(),
                          "SELECT e.id, COALESCE(e.created_by, ''), e.entry_type, e.status, e.created_at, "
                          "e.reversal_of_id, (SELECT COALESCE(SUM(CAST(ROUND(debit * 100) AS INTEGER)), 0) FROM journal_lines l "
                          "WHERE l.journal_entry_id = e.id) FROM journal_entries e WHERE e.status IS NOT 'DRAFT' "
                          "ORDER BY e.id");
  long long out_total = 0, void_total = 0;
  while (query.executeStep()) {
    const long long id = query.getColumn(0).getInt64();
    std::string name = query.getColumn(1).getString();
    if (name.empty()) name = "system";
    auto [at, fresh] = index.emplace(name, people.size());
    if (fresh) {
      people.emplace_back();
      people.back().name = name;
    }
    Person& person = people[at->second];
    ++person.entries;
    if (query.getColumn(2).getString() == "MANUAL") ++person.manual;
    if (query.getColumn(3).getString() == "VOID") {
      ++person.voids;
      ++void_total;
    }
    if (outside_office_week(column_text(query.getColumn(4)))) {
      ++person.out;
      ++out_total;
    }
    // Lines are stored to the cent, so whole cents add up exactly.
    person.largest = std::max(person.largest, Decimal::scaled(query.getColumn(6).getInt64(), -2));
    author[id] = name;
    if (!query.getColumn(5).isNull()) reversals.emplace_back(id, query.getColumn(5).getInt64());
  }
  for (const auto& [reversal, original] : reversals) {
    auto found = author.find(original);
    if (found == author.end() || found->second != author[reversal]) continue;
    Person& person = people[index[found->second]];
    if (person.both.empty()) person.both = "entered " + ref(original) + " and reversed it in " + ref(reversal);
  }
  std::vector<std::string> both_names;
  for (const Person& person : people) {
    if (!person.both.empty()) both_names.push_back(person.name);
  }
  std::vector<Person> sorted = people;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Person& a, const Person& b) {
    return a.entries != b.entries ? a.entries > b.entries : a.name < b.name;
  });
  for (const Person& person : sorted) {
    p.rows.push_back({{"user", person.name},
                      {"entries", person.entries},
                      {"manual", person.manual},
                      {"voids", person.voids},
                      {"out of hours", person.out},
                      {"largest", dollar_text(person.largest)},
                      {"both", person.both}});
  }
  std::vector<std::string> notes;
  if (!both_names.empty()) {
    std::string names;
    for (std::size_t i = 0; i < both_names.size(); ++i) names += (i ? ", " : "") + both_names[i];
    notes.push_back(names + " both entered and reversed the same transaction");
  }
  if (out_total > 0) notes.push_back(std::to_string(out_total) + " entries were entered outside the office week");
  if (void_total > 0) notes.push_back(std::to_string(void_total) + " entries were voided and reversed");
  p.status = "info";
  if (notes.empty()) {
    p.summary = "One hand on the books so far: no voids, and nothing entered outside the office week.";
  } else {
    for (std::size_t i = 0; i < notes.size(); ++i) p.summary += (i ? "; " : "") + notes[i];
    p.summary += ". None of that is an error, and any of it is worth a question.";
  }
  return p;
}

}  // namespace quorva::procedures::detail
