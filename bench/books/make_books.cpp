// make-books: writes a synthetic set of books for benchmarks and side-by-side comparisons.
//   make-books --entries 1000000 --seed 7 --out /tmp/books

#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>

#include "synthetic_ledger.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Writes a synthetic set of books (a data folder holding quorva.db)."};
  quorva::bench::SyntheticLedgerOptions options;
  std::string out;
  app.add_option("--entries", options.entries, "journal entries to post")->check(CLI::PositiveNumber);
  app.add_option("--seed", options.seed, "seed of the random choices");
  app.add_option("--out", out, "data folder to write (emptied first)")->required();
  CLI11_PARSE(app, argc, argv);

  const auto started = std::chrono::steady_clock::now();
  quorva::bench::write_synthetic_ledger(out, options);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cerr << "wrote " << options.entries << " entries to " << out << " in " << seconds << " s" << std::endl;
  return 0;
}
