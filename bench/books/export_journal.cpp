// export-journal: writes a set of books' journal as plain text for `ledger` and `hledger`, and
// with --check proves the file: each account's postings, read back, must add up to the
// account's line in the books' own trial balance.
//   export-journal --books /work/bench-books/1m-seed1 --out /tmp/books.journal --check

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "journal_export.hpp"
#include "services/books/reports/reports.hpp"

namespace {

// Prints every account whose balance differs between the trial balance and the file; returns
// how many do.
int compare_with_trial_balance(quorva::db::UnitOfWork& unit, const std::map<std::string, quorva::Decimal>& read_back) {
  using quorva::Decimal;
  const auto names = quorva::bench::journal_account_names(unit);
  std::map<std::string, Decimal> expected;
  for (const auto& row : quorva::reports::trial_balance(unit).rows) {
    const auto named = names.find(row.code);
    expected[named != names.end() ? named->second : row.code] = row.debit - row.credit;
  }
  int differences = 0;
  auto report = [&](const std::string& account, const Decimal& books, const Decimal& file) {
    if (books == file) return;
    ++differences;
    std::cerr << "  " << account << ": trial balance " << books.to_string() << ", journal " << file.to_string()
              << std::endl;
  };
  for (const auto& [account, balance] : expected) {
    const auto found = read_back.find(account);
    report(account, balance, found != read_back.end() ? found->second : Decimal::scaled(0, -2));
  }
  for (const auto& [account, balance] : read_back) {
    if (!expected.contains(account)) report(account, Decimal::scaled(0, -2), balance);
  }
  return differences;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Writes a set of books' journal as plain text (ledger and hledger read it)."};
  std::string books;
  std::string out;
  bool check = false;
  app.add_option("--books", books, "data folder holding quorva.db")->required()->check(CLI::ExistingDirectory);
  app.add_option("--out", out, "journal file to write")->required();
  app.add_flag("--check", check, "read the file back and compare each account with the trial balance");
  CLI11_PARSE(app, argc, argv);

  quorva::db::ConnectionPool pool("sqlite:///" + (std::filesystem::path(books) / "quorva.db").string());
  quorva::db::UnitOfWork unit(pool);
  {
    std::ofstream file(out, std::ios::binary);
    const auto counts = quorva::bench::export_journal(unit, file);
    file.close();
    if (!file) {
      std::cerr << "could not write " << out << std::endl;
      return 1;
    }
    std::cerr << "wrote " << counts.entries << " entries, " << counts.lines << " postings to " << out << std::endl;
  }
  if (!check) return 0;
  std::ifstream file(out, std::ios::binary);
  const int differences = compare_with_trial_balance(unit, quorva::bench::journal_balances(file));
  if (differences > 0) {
    std::cerr << differences << " accounts differ from the trial balance" << std::endl;
    return 1;
  }
  std::cerr << "every account agrees with the trial balance" << std::endl;
  return 0;
}
