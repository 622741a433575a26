#pragma once
// Synthetic books for benchmarks: a small business's two years from 2024-04-01 written through
// the program's own services, reproducibly from a seed, so every run measures the same books.
//
// What a day holds: invoices and bills of one to four lines (GST, with some ZERO and EXEMPT
// lines), paid later in full or in part, by a payment recorded on the document or by a bank
// line matched to it; bank statement lines imported once a week and coded to expenses and
// sales; manual journals; and a small share of corrections (journals voided, invoices voided,
// payments reversed and paid again).

#include <cstdint>
#include <filesystem>

namespace quorva::bench {

struct SyntheticLedgerOptions {
  long long entries = 100000;     // journal entries to write (the count lands within a few of it)
  std::uint64_t seed = 20261215;  // the same seed and size give the same books
  bool progress = true;           // print a line to stderr every 100,000 entries
};

// What was written.
struct SyntheticLedgerCounts {
  long long entries = 0;  // journal entries in the record (reversals included)
  long long contacts = 0;
  long long documents = 0;   // invoices and bills
  long long bank_lines = 0;  // imported, then coded or matched
};

// Creates a data folder at `folder` (emptied first) holding quorva.db with about `entries`
// journal entries dated evenly over 730 days from 2024-04-01, a GST-registered business whose
// setup is complete. Writes without waiting for the disk at each commit (the books are a
// benchmark fixture, rebuilt from the seed when lost) and batches many operations per commit
// where the services allow it.
SyntheticLedgerCounts write_synthetic_ledger(const std::filesystem::path& folder,
                                             const SyntheticLedgerOptions& options);

}  // namespace quorva::bench
