#pragma once
// Synthetic books for benchmarks: journal entries of 2 to 4 lines posted through the ledger
// service, reproducibly from a seed, so every run measures the same books.

#include <cstdint>
#include <filesystem>

namespace quorva::bench {

struct SyntheticLedgerOptions {
  long long entries = 100000;
  std::uint64_t seed = 20261215;
};

// Creates a data folder at `folder` (emptied first) holding quorva.db with `entries` journal
// entries over two years from 2024-04-01: sales and expenses with GST, split expenses and
// drawings; every 50th entry is voided (so a reversal follows it). Prints progress to stderr.
void write_synthetic_ledger(const std::filesystem::path& folder, const SyntheticLedgerOptions& options);

}  // namespace quorva::bench
