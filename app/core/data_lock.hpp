#pragma once
// One server process per data folder: an advisory lock on .quorva.lock that
// ends by itself when the process dies.

#include <filesystem>

namespace quorva::data_lock {

// True when this process holds the lock (now or already); false when another
// process holds it. Safe to call repeatedly.
bool acquire(const std::filesystem::path& data_dir);

// Lets the lock go; does nothing when it is not held. The file stays.
void release();

// Whether this process holds the lock.
bool held();

}  // namespace quorva::data_lock
