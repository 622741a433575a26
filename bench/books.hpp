#pragma once
// Synthetic books for the benchmarks: a fresh data folder whose journal is
// filled through the ledger service, reproducibly from a seed.

#include <filesystem>
#include <memory>

#include "core/paths.hpp"
#include "db/connection_pool.hpp"

namespace quorva::bench {

struct SyntheticBooks {
  std::filesystem::path folder;
  Locations locations;
  std::unique_ptr<db::ConnectionPool> pool;
  long long entries = 0;
  ~SyntheticBooks();
};

// Entries to build, from QUORVA_BENCH_ENTRIES (default 100,000).
long long entries_wanted();

// Books of `entries` journal entries of 2 to 4 lines (sales with GST, expenses with GST,
// drawings, and every 50th entry voided), built once per process and shared.
SyntheticBooks& shared_books(long long entries);

}  // namespace quorva::bench
