// The integrity figures on synthetic books: the Merkle root with all its reading, where that time
// goes (reading, the canonical text, SHA-256, the tree above the leaves), a single-entry proof,
// recording a checkpoint, and the chain as data; and SHA-256's own speed for comparison.

#include <benchmark/benchmark.h>

#include <string>

#include "books.hpp"
#include "models/audit/record_entries.hpp"
#include "services/audit/chain_view/chain_view.hpp"
#include "services/audit/checkpoints/checkpoints.hpp"
#include "services/audit/ledger_tree/ledger_tree.hpp"
#include "services/books/hashing/hashing.hpp"
#include "services/books/ledger/ledger.hpp"

namespace quorva::bench {
namespace {

void BM_AuditMerkleRoot(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(ledger_tree::ledger_root(unit));
  }
  state.counters["entries"] = static_cast<double>(books.entries);
}
BENCHMARK(BM_AuditMerkleRoot)->Unit(benchmark::kMillisecond)->Iterations(5);

// The parts, one thread each, to say where the time goes.
void BM_AuditReadRecordOnly(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    long long lines = 0;
    models::for_each_record_entry(unit, [&](const models::RecordEntry& entry) { lines += entry.line_count; });
    state.counters["lines"] = static_cast<double>(lines);
  }
}
BENCHMARK(BM_AuditReadRecordOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditReadAndWriteCanonicalText(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    std::string text;
    double bytes = 0;
    models::for_each_record_entry(unit, [&](const models::RecordEntry& entry) {
      text.clear();
      ledger_tree::append_record_text(text, entry);
      bytes += static_cast<double>(text.size());
    });
    state.counters["canonical MiB"] = bytes / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_AuditReadAndWriteCanonicalText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditLeafHashesOneThread(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(ledger_tree::leaf_hashes(unit, 1LL << 60).size());
  }
}
BENCHMARK(BM_AuditLeafHashesOneThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditTreeAboveTheLeaves(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  std::vector<ledger_tree::Hex> leaves;
  {
    db::UnitOfWork unit(*books.pool);
    leaves = ledger_tree::leaf_hashes(unit);
  }
  for (auto _ : state) benchmark::DoNotOptimize(ledger_tree::root_of(leaves));
}
BENCHMARK(BM_AuditTreeAboveTheLeaves)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AuditEntryProof(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    const ledger_tree::EntryProof proof = ledger_tree::entry_proof(unit, books.entries / 2);
    if (!proof.found || !merkle::verify(proof.entry_hash, proof.proof, proof.root)) {
      state.SkipWithError("the proof does not verify");
    }
  }
}
BENCHMARK(BM_AuditEntryProof)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AuditRecordCheckpoint(benchmark::State& state) {
  // Measured and written without committing, so the books stay as they were.
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(checkpoints::record_checkpoint(unit, "bench", "", /*commit=*/false).id);
  }
}
BENCHMARK(BM_AuditRecordCheckpoint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditChainCheckAlone(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(ledger::verify_hash_chain(unit).total_entries);
  }
}
BENCHMARK(BM_AuditChainCheckAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AuditChainJson(benchmark::State& state) {
  SyntheticBooks& books = shared_books(entries_wanted());
  for (auto _ : state) {
    db::UnitOfWork unit(*books.pool);
    benchmark::DoNotOptimize(chain_view::chain_data(unit, {}).dump().size());
  }
}
BENCHMARK(BM_AuditChainJson)->Unit(benchmark::kMillisecond)->Iterations(3);

// SHA-256 through the same reusable hasher, over texts the size of an entry's canonical record.
void BM_AuditSha256(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  hashing::Sha256 sha256;
  char out[64];
  for (auto _ : state) {
    sha256.hex_into(text, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AuditSha256)->Arg(65)->Arg(129)->Arg(600)->Arg(16384);

}  // namespace
}  // namespace quorva::bench
