#pragma once
// The bank lines after import: coding a line to an account or marking it not business
// (coding.hpp), matching it to an open invoice or bill (matching.hpp), and the statement balance
// beside the books' own (reconciliation.hpp). Reading statement files is bank::statements, the
// suggestions for a line bank::suggestions. Every change to the books here runs under the write
// lock, taken by the route before its first read, and posts through the ledger.

#include "services/bank/coding.hpp"
#include "services/bank/matching.hpp"
#include "services/bank/reconciliation.hpp"
