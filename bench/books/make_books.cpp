// make-books: writes a synthetic set of books for benchmarks and side-by-side comparisons.
//   make-books --entries 1000000 --seed 7 --out /tmp/books [--journal /tmp/books.journal]

#include <malloc.h>
#include <CLI/CLI.hpp>

#include <chrono>
#include <fstream>
#include <iostream>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "journal_export.hpp"
#include "synthetic_ledger.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Writes a synthetic set of books (a data folder holding quorva.db)."};
  quorva::bench::SyntheticLedgerOptions options;
  std::string out;
  std::string journal;
  app.add_option("--entries", options.entries, "journal entries to write (about)")->check(CLI::PositiveNumber);
  app.add_option("--seed", options.seed, "seed of the random choices");
  app.add_option("--out", out, "data folder to write (emptied first)")->required();
  app.add_option("--journal", journal, "also write the books' journal as plain text to this file");
  CLI11_PARSE(app, argc, argv);
  // SQLite frees and re-takes the same memory for every statement; handing it back to the system
  // each time (the default trim) costs a third of the run.
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);

  const auto started = std::chrono::steady_clock::now();
  const auto counts = quorva::bench::write_synthetic_ledger(out, options);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cerr << "wrote " << counts.entries << " entries (" << counts.documents << " invoices and bills, "
            << counts.bank_lines << " bank lines, " << counts.contacts << " contacts) to " << out << " in " << seconds
            << " s" << std::endl;

  if (!journal.empty()) {
    quorva::db::ConnectionPool pool("sqlite:///" + (std::filesystem::path(out) / "quorva.db").string());
    quorva::db::UnitOfWork unit(pool);
    std::ofstream file(journal, std::ios::binary);
    const auto written = quorva::bench::export_journal(unit, file);
    file.close();
    if (!file) {
      std::cerr << "could not write " << journal << std::endl;
      return 1;
    }
    std::cerr << "wrote " << written.entries << " entries to " << journal << std::endl;
  }
  return 0;
}
