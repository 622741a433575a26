#pragma once
// Synthetic books for the benchmarks: a fresh data folder whose journal is
// filled through the ledger service, reproducibly from a seed.

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "core/paths.hpp"
#include "db/connection_pool.hpp"

namespace quorva::bench {

struct SyntheticBooks {
  std::filesystem::path folder;
  Locations locations;
  std::unique_ptr<db::ConnectionPool> pool;
  long long entries = 0;
  bool owned = true;  // removed at exit unless they came from QUORVA_BENCH_BOOKS
  ~SyntheticBooks();
};

// Entries to build, from QUORVA_BENCH_ENTRIES (default 100,000).
long long entries_wanted();

// Books of `entries` journal entries (see synthetic_ledger.hpp), built once per process and
// shared; or, when QUORVA_BENCH_BOOKS names a folder written by make-books, those books.
SyntheticBooks& shared_books(long long entries);

// quorva-server running on a data folder until this goes away; port() is 0 when it never came up.
class ServerOnFolder {
 public:
  explicit ServerOnFolder(const std::filesystem::path& folder);
  ~ServerOnFolder();
  ServerOnFolder(const ServerOnFolder&) = delete;
  ServerOnFolder& operator=(const ServerOnFolder&) = delete;
  int port() const { return port_; }

 private:
  int pid_ = -1;
  int port_ = 0;
};

// The real server on the shared books, with setup marked finished for the run (every page would
// otherwise send the browser to the setup wizard). The books' own value is put back at exit:
// they may be somebody's make-books folder.
ServerOnFolder& shared_server();

// Times GET `target` on the server at `port` over one kept-alive connection; a page that is
// not 200 stops the benchmark with an error.
void time_page(benchmark::State& state, int port, const std::string& target);

}  // namespace quorva::bench
