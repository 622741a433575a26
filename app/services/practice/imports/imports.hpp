#pragma once
// Books received from somebody else, opened into a folder of their own: <home>/imported/<name>/.
// The file is untrusted until checked: it is opened with SQLite's defensive configuration and
// trusted_schema off, read-only, must pass quick_check and hold the tables every set of books
// has. The copy is then marked as imported and stripped of what belonged to the sender's own
// computer: the session key and revoked sessions (as a backup is), the sign-in passwords with
// sign-in switched off (they only guard a file the receiver already holds, and the hashes are
// the sender's secret), and the assistant switched off with its address cleared (so these books
// never send anything to a server the sender chose). Only then does it take the name quorva.db.
// A refused or failed import leaves no folder under imported/ and no temporary folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "services/practice/training/training.hpp"

namespace quorva::imports {

// A refusal of an import; the message is for the user.
struct ImportRefused : training::TrainingError {
  using training::TrainingError::TrainingError;
};

// The folder name for a label: lower-cased and trimmed, every character that is not a letter or
// digit of any script and not "-" or "_" replaced by "-", "-" stripped from both ends,
// "imported" when nothing is left, at most the first 40 characters. "Café Ltd" -> "café-ltd".
std::string safe_name(std::string_view label);

// Copies the books at `source` into a new folder <home>/imported/<safe name>, or <name>-2, -3 ...
// when that folder exists, checks and marks the copy (title = the label trimmed, or "Imported
// books") and returns the folder. Throws ImportRefused with the user's sentence: "That file could
// not be read as a set of books (...)." (a database error, quick_check's first complaint),
// "That file is not a Quorva set of books. Choose a quorva.db, or a backup of one." (tables
// missing), "Those books could not be put in place (...)." (the disk); the new folder is removed
// first.
std::filesystem::path import_books(const std::filesystem::path& source, std::string_view name,
                                   const std::filesystem::path& home);

// Writes an uploaded file into a new temporary folder (prefix "quorva-import-") under
// `temp_parent` as upload.db, imports it as import_books does, and removes the temporary folder
// whatever the outcome.
std::filesystem::path import_upload(std::string_view bytes, std::string_view name, const std::filesystem::path& home,
                                    const std::filesystem::path& temp_parent = std::filesystem::temp_directory_path());

}  // namespace quorva::imports
