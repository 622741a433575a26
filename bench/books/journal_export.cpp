/*
 * Turns the books' journal into plain text and adds that text up again per account.
 * journal_account_names settles a name for each account code, export_journal streams the joined
 * entries and lines under those names, and journal_balances parses the same layout back. Writer
 * and reader share two rules: a posting starts with four blanks, and two blanks and a dollar sign
 * part the account from its amount. The name cleaning keeps double blanks out of names so that the
 * second rule holds.
 */
#include "journal_export.hpp"

#include <SQLiteCpp/Statement.h>

#include <set>
#include <stdexcept>

#include "services/books/money/money.hpp"

namespace quorva::bench {

namespace {

std::string_view type_root(std::string_view type) {
  if (type == "ASSET") return "Assets";
  if (type == "LIABILITY") return "Liabilities";
  if (type == "EQUITY") return "Equity";
  if (type == "REVENUE") return "Income";
  if (type == "EXPENSE") return "Expenses";
  return "Other";
}

// ":" separates account levels; two blanks (or a tab) end an account name; a leading bracket
// makes a virtual posting; ";" starts a comment. None of them may survive inside a name.
std::string clean_name(std::string_view name) {
  std::string cleaned;
  for (char c : name) {
    if (c == ':' || c == ';' || c == '\t' || c == '\n' || c == '\r') c = ' ';
    // Runs after the replacement above, so "Bank: main" loses the colon and also the double blank
    // it would leave: "Bank main".
    if (c == ' ' && (cleaned.empty() || cleaned.back() == ' ')) continue;
    cleaned += c;
  }
  while (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
  while (!cleaned.empty() && (cleaned.front() == '(' || cleaned.front() == '[')) cleaned.erase(0, 1);
  return cleaned.empty() ? "Unnamed" : cleaned;
}

// A description on one line, with nothing the tools would read as a comment.
std::string clean_description(std::string_view text) {
  std::string cleaned;
  for (char c : text) cleaned += (c == ';' || c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return cleaned;
}

std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

}  // namespace

std::map<std::string, std::string> journal_account_names(db::UnitOfWork& unit) {
  std::map<std::string, std::string> names;
  // Counted on the full name with its root, so the same words under Assets and Expenses do not
  // clash.
  std::map<std::string, int> uses;
  SQLite::Statement query(unit.connection(), "SELECT code, name, type FROM accounts ORDER BY code");
  while (query.executeStep()) {
    const std::string code = text_of(query.getColumn(0));
    const std::string name =
        std::string(type_root(text_of(query.getColumn(2)))) + ":" + clean_name(text_of(query.getColumn(1)));
    names[code] = name;
    ++uses[name];
  }
  for (auto& [code, name] : names) {
    // `uses` still holds the names without codes, so each sharer gets its code: two income
    // accounts called Sales become "Income:Sales 4-1000" and "Income:Sales 4-1100".
    if (uses[name] > 1) name += " " + clean_name(code);
  }
  return names;
}

JournalExportCounts export_journal(db::UnitOfWork& unit, std::ostream& out) {
  const auto names = journal_account_names(unit);
  JournalExportCounts counts;
  // Lines read in entry order; the entries' own rows only for their header.
  SQLite::Statement query(unit.connection(),
                          "SELECT e.id, e.date, e.description, e.status, l.account_code, l.debit, l.credit "
                          "FROM journal_entries e JOIN journal_lines l ON l.journal_entry_id = e.id "
                          "WHERE e.status IS NOT 'DRAFT' ORDER BY e.id, l.id");
  long long current = -1;
  std::string line;
  while (query.executeStep()) {
    const long long id = query.getColumn(0).getInt64();
    // Rows of one entry are adjacent, so a new id starts a new header. An entry with no lines has
    // no row in the join and is neither written nor counted.
    if (id != current) {
      if (current >= 0) out << '\n';
      current = id;
      ++counts.entries;
      out << text_of(query.getColumn(1)) << " * (" << id << ") " << clean_description(text_of(query.getColumn(2)));
      if (text_of(query.getColumn(3)) == "VOID") out << "  ; void";
      out << '\n';
    }
    const std::string code = text_of(query.getColumn(4));
    const auto named = names.find(code);
    // A line whose code is not in accounts is still written, so its entry keeps all its postings.
    const std::string account = named != names.end() ? named->second : "Unknown:" + clean_name(code);
    const Decimal amount = money::money(money::to_decimal(query.getColumn(5).getDouble()) -
                                        money::to_decimal(query.getColumn(6).getDouble()));
    out << "    " << account << "  $" << amount.to_string() << '\n';
    ++counts.lines;
  }
  if (current >= 0) out << '\n';
  return counts;
}

std::map<std::string, Decimal> journal_balances(std::istream& in) {
  std::map<std::string, Decimal> balances;
  std::string line;
  long long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || (line[0] != ' ' && line[0] != '\t')) continue;  // a blank or a header line
    // For "    Income:Sales  $-1000.00" the gap is at 16: the account is the 12 characters from 4,
    // and the amount starts at 19. A line shorter than 4 finds nothing and throws.
    const std::size_t gap = line.find("  $", 4);
    if (gap == std::string::npos) throw std::runtime_error("line " + std::to_string(number) + " has no amount");
    const std::string account = line.substr(4, gap - 4);
    const auto amount = Decimal::from_string(line.substr(gap + 3));
    if (!amount) throw std::runtime_error("line " + std::to_string(number) + " has an unreadable amount");
    balances[account] += *amount;
  }
  return balances;
}

}  // namespace quorva::bench
