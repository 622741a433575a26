#pragma once
// One server process per data folder: an advisory lock on .quorva.lock that
// ends by itself when the process dies.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorva::data_lock {

// The data folder cannot be created or written (read-only, no permission, a
// file where a folder should be ...), so no lock can be taken there and the
// books could not be saved. what() is the first line of the message for the
// person; `reason` is the system's own words ("Permission denied").
class FolderNotWritable : public std::runtime_error {
 public:
  FolderNotWritable(std::filesystem::path folder, std::string reason);
  std::filesystem::path folder;
  std::string reason;
};

// True when this process holds the lock (now or already); false when another
// process holds it. Safe to call repeatedly. Throws FolderNotWritable when the
// folder (or the lock file in it) cannot be created or written.
bool acquire(const std::filesystem::path& data_dir);

// Lets the lock go; does nothing when it is not held. The file stays.
void release();

// Whether this process holds the lock.
bool held();

}  // namespace quorva::data_lock
