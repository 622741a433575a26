#pragma once
// What every trigger-kept table should hold, worked out here in C++ from the rows it derives from:
// each stored amount read as the double it is, made an exact decimal and rounded to the cent with
// `money`, and summed as decimals. None of the SQL that keeps or rebuilds the tables is used, so a
// fault in how that SQL turns dollars into cents shows as a difference.
//
// Tables are compared as rows of text (key fields, then values, amounts in dollars), leaving out
// rows that hold nothing: the triggers leave zeroed rows behind where a rebuild writes none.

#include <SQLiteCpp/Statement.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/decimal.hpp"
#include "db/unit_of_work.hpp"
#include "services/books/money/money.hpp"

namespace quorva::testing {

// Table name -> key -> values.
using DerivedRows = std::map<std::string, std::string>;
using DerivedTables = std::map<std::string, DerivedRows>;

namespace oracle_detail {

inline std::string dollars(const Decimal& value) { return value.is_zero() ? "0.00" : money::money(value).to_string(); }
inline std::string cents_as_dollars(long long cents) { return dollars(Decimal::scaled(cents, -2)); }
// A stored REAL amount to the cent, as the books mean it (NULL is nothing).
inline Decimal amount(const SQLite::Column& column) {
  return column.isNull() ? money::ZERO : money::money(money::to_decimal(column.getDouble()));
}
inline std::string text(const SQLite::Column& column) { return column.isNull() ? "" : column.getString(); }

// How a document line was taxed: blank or GST is standard, ZERO zero-rated, anything else exempt.
inline int tax_class(std::string code) {
  const auto first = code.find_first_not_of(' ');
  const auto last = code.find_last_not_of(' ');
  code = first == std::string::npos ? "" : code.substr(first, last - first + 1);
  for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (code.empty() || code == "GST") return 0;
  return code == "ZERO" ? 1 : 2;
}

struct Entry {
  std::string date;
  std::string type;
  bool in_record = true;  // any status but DRAFT
  std::optional<long long> document;
};

struct Sums {
  Decimal a = money::ZERO, b = money::ZERO, c = money::ZERO;
  long long count = 0;
};

}  // namespace oracle_detail

// The contents the derived tables should have, from journal_entries, journal_lines, invoices and
// invoice_lines as they stand.
inline DerivedTables expected_derived_tables(db::UnitOfWork& unit) {
  using namespace oracle_detail;
  const std::set<std::string> gst_accounts = {"2-2000", "2-2100"};
  const std::set<std::string> bank_and_gst = {"1-1000", "2-2000", "2-2100"};

  std::map<long long, Entry> entries;
  SQLite::Statement entry_rows(unit.connection(),
                               "SELECT id, date, entry_type, status, source_invoice_id FROM journal_entries");
  while (entry_rows.executeStep()) {
    Entry entry{text(entry_rows.getColumn(1)), text(entry_rows.getColumn(2)), text(entry_rows.getColumn(3)) != "DRAFT",
                std::nullopt};
    if (!entry_rows.getColumn(4).isNull()) entry.document = entry_rows.getColumn(4).getInt64();
    entries[entry_rows.getColumn(0).getInt64()] = entry;
  }

  std::map<std::string, Sums> accounts, gst_lines;
  std::map<std::string, long long> entry_counts;
  std::set<long long> counted_entries;
  std::map<long long, std::pair<long long, long long>> mix;
  std::map<long long, Sums> cash;  // a: receivables credit less debit, b: payables debit less credit
  SQLite::Statement line_rows(unit.connection(),
                              "SELECT journal_entry_id, account_code, debit, credit, tax_code FROM journal_lines");
  while (line_rows.executeStep()) {
    const long long entry_id = line_rows.getColumn(0).getInt64();
    const std::string account = text(line_rows.getColumn(1));
    const Decimal debit = amount(line_rows.getColumn(2));
    const Decimal credit = amount(line_rows.getColumn(3));
    mix[entry_id].first += gst_accounts.count(account);
    mix[entry_id].second += !bank_and_gst.count(account);
    if (account == "1-1100") cash[entry_id].a += credit - debit;
    if (account == "2-1000") cash[entry_id].b += debit - credit;
    if (account == "1-1100" || account == "2-1000") cash[entry_id].count = 1;
    auto entry = entries.find(entry_id);
    if (entry == entries.end() || !entry->second.in_record) continue;
    const Entry& e = entry->second;
    Sums& by_account = accounts[account + "|" + e.date];
    by_account.a += debit;
    by_account.b += credit;
    ++by_account.count;
    const int side = debit > money::ZERO ? 1 : (credit > money::ZERO ? -1 : 0);
    Sums& by_code = gst_lines[e.date + "|" + e.type + "|" + account + "|" + text(line_rows.getColumn(4)) + "|" +
                              std::to_string(side)];
    by_code.a += debit;
    by_code.b += credit;
    ++by_code.count;
    if (counted_entries.insert(entry_id).second) ++entry_counts[e.date + "|" + e.type];
  }

  std::map<long long, Sums> document_sums;  // a: standard, b: zero-rated, c: exempt
  SQLite::Statement document_lines(unit.connection(), "SELECT invoice_id, amount, tax_code FROM invoice_lines");
  while (document_lines.executeStep()) {
    Sums& sums = document_sums[document_lines.getColumn(0).getInt64()];
    const Decimal value = amount(document_lines.getColumn(1));
    const int taxed = tax_class(text(document_lines.getColumn(2)));
    (taxed == 0 ? sums.a : taxed == 1 ? sums.b : sums.c) += value;
  }

  DerivedTables tables;
  for (const auto& [key, sums] : accounts) {
    tables["account_daily_totals"][key] = dollars(sums.a) + "|" + dollars(sums.b) + "|" + std::to_string(sums.count);
  }
  for (const auto& [key, sums] : gst_lines) {
    tables["gst_daily_totals"][key] = dollars(sums.a) + "|" + dollars(sums.b) + "|" + std::to_string(sums.count);
  }
  for (const auto& [key, count] : entry_counts) tables["gst_daily_entries"][key] = std::to_string(count);
  for (const auto& [id, counts] : mix) {
    if (counts.first || counts.second) {
      tables["gst_entry_mix"][std::to_string(id)] = std::to_string(counts.first) + "|" + std::to_string(counts.second);
    }
  }
  for (const auto& [id, sums] : document_sums) {
    if (!sums.a.is_zero() || !sums.b.is_zero() || !sums.c.is_zero()) {
      tables["gst_document_sums"][std::to_string(id)] = dollars(sums.a) + "|" + dollars(sums.b) + "|" + dollars(sums.c);
    }
  }
  for (const auto& [id, sums] : cash) {
    if (!sums.a.is_zero() || !sums.b.is_zero()) {
      tables["control_account_cash"][std::to_string(id)] = dollars(sums.a) + "|" + dollars(sums.b);
    }
  }
  // A payment in the record with lines on a control account, with its document's facts as they stand.
  for (const auto& [id, entry] : entries) {
    auto moved = cash.find(id);
    if (entry.type != "PAYMENT" || !entry.in_record || moved == cash.end()) continue;
    if (moved->second.a.is_zero() && moved->second.b.is_zero()) continue;
    std::string facts = "||0.00|0.00|0.00|0.00|0.00";
    if (entry.document) {
      SQLite::Statement document(unit.connection(), "SELECT kind, date, total, tax_amount FROM invoices WHERE id = ?");
      document.bind(1, static_cast<int64_t>(*entry.document));
      if (document.executeStep()) {
        const Sums sums = document_sums.count(*entry.document) ? document_sums[*entry.document] : Sums{};
        facts = text(document.getColumn(0)) + "|" + text(document.getColumn(1)) + "|" +
                dollars(amount(document.getColumn(2))) + "|" + dollars(amount(document.getColumn(3))) + "|" +
                dollars(sums.a) + "|" + dollars(sums.b) + "|" + dollars(sums.c);
      }
    }
    tables["gst_document_payments"][entry.date + "|" + std::to_string(id)] =
        (entry.document ? std::to_string(*entry.document) : "") + "|" + dollars(moved->second.a) + "|" +
        dollars(moved->second.b) + "|" + facts;
  }
  return tables;
}

// What the derived tables hold now, in the same form.
inline DerivedTables stored_derived_tables(db::UnitOfWork& unit) {
  using namespace oracle_detail;
  struct Table {
    const char* name;
    const char* sql;
    int keys;           // leading columns that make the key
    const char* kinds;  // per value column: c = cents, n = number, t = text
  };
  const Table tables[] = {
      {"account_daily_totals",
       "SELECT account_code, date, debit_cents, credit_cents, line_count FROM account_daily_totals "
       "WHERE debit_cents <> 0 OR credit_cents <> 0 OR line_count <> 0",
       2, "ccn"},
      {"gst_daily_totals",
       "SELECT date, entry_type, account_code, tax_code, side, debit_cents, credit_cents, line_count "
       "FROM gst_daily_totals WHERE debit_cents <> 0 OR credit_cents <> 0 OR line_count <> 0",
       5, "ccn"},
      {"gst_daily_entries", "SELECT date, entry_type, entries FROM gst_daily_entries WHERE entries <> 0", 2, "n"},
      {"gst_entry_mix",
       "SELECT entry_id, gst_lines, other_lines FROM gst_entry_mix WHERE gst_lines <> 0 OR other_lines <> 0", 1, "nn"},
      {"gst_document_sums",
       "SELECT invoice_id, standard_cents, zero_rated_cents, exempt_cents FROM gst_document_sums "
       "WHERE standard_cents <> 0 OR zero_rated_cents <> 0 OR exempt_cents <> 0",
       1, "ccc"},
      {"control_account_cash",
       "SELECT entry_id, receivables_credit_cents, payables_debit_cents FROM control_account_cash "
       "WHERE receivables_credit_cents <> 0 OR payables_debit_cents <> 0",
       1, "cc"},
      {"gst_document_payments",
       "SELECT date, entry_id, document_id, receivables_credit_cents, payables_debit_cents, document_kind, "
       "document_date, total_cents, tax_cents, standard_cents, zero_rated_cents, exempt_cents "
       "FROM gst_document_payments WHERE receivables_credit_cents <> 0 OR payables_debit_cents <> 0",
       2, "tccttccccc"},
  };
  DerivedTables contents;
  for (const Table& table : tables) {
    SQLite::Statement query(unit.connection(), table.sql);
    while (query.executeStep()) {
      std::string key, values;
      for (int i = 0; i < table.keys; ++i) key += (i ? "|" : "") + text(query.getColumn(i));
      for (int i = table.keys; i < query.getColumnCount(); ++i) {
        const SQLite::Column column = query.getColumn(i);
        const char kind = table.kinds[i - table.keys];
        values += (i > table.keys ? "|" : "") + (kind == 'c'   ? cents_as_dollars(column.getInt64())
                                                 : kind == 'n' ? column.getString()
                                                               : text(column));
      }
      contents[table.name][key] = values;
    }
  }
  return contents;
}

// The rows where `got` differs from `expected`, one a line; empty when they agree.
inline std::string derived_differences(const DerivedTables& expected, const DerivedTables& got) {
  std::string report;
  std::set<std::string> names;
  for (const auto& [name, rows] : expected) names.insert(name);
  for (const auto& [name, rows] : got) names.insert(name);
  for (const std::string& name : names) {
    const DerivedRows none;
    const DerivedRows& want = expected.count(name) ? expected.at(name) : none;
    const DerivedRows& have = got.count(name) ? got.at(name) : none;
    std::set<std::string> keys;
    for (const auto& [key, values] : want) keys.insert(key);
    for (const auto& [key, values] : have) keys.insert(key);
    for (const std::string& key : keys) {
      const std::string a = want.count(key) ? want.at(key) : "(none)";
      const std::string b = have.count(key) ? have.at(key) : "(none)";
      if (a != b) report += name + " " + key + ": expected " + a + ", got " + b + "\n";
    }
  }
  return report;
}

}  // namespace quorva::testing
