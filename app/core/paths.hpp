#pragma once
// Where the books and the program's own files live. Computed once per process
// from the environment; changing the data folder needs a new process.

#include <filesystem>
#include <optional>
#include <string>

namespace quorva {

struct Locations {
  std::filesystem::path data_dir;
  std::filesystem::path support_dir;
  std::filesystem::path backup_dir;
  std::string database_location;                       // "sqlite:///..." or whatever QUORVA_DATABASE_URL says
  std::optional<std::filesystem::path> database_file;  // nothing for memory or non-file locations
  std::filesystem::path lock_file;
  std::filesystem::path log_file;
  std::filesystem::path resource_dir;  // holds app/templates and app/static
  // The practice businesses that come with the program (manifest.json and <slug>.db): built from
  // the data files in app/profiles, so a development run finds them in its build folder.
  std::filesystem::path profiles_dir;
  bool development_run = false;

  std::filesystem::path templates_dir() const { return resource_dir / "app" / "templates"; }
  std::filesystem::path static_dir() const { return resource_dir / "app" / "static"; }

  // Works the locations out from the environment as it is now.
  static Locations from_environment();

  // The locations of this process, worked out on first use.
  static const Locations& current();
};

// The database file named by a location, or nothing when it names no file.
std::optional<std::filesystem::path> database_file_of(const std::string& location);

// Creates the data folder and the backup folder with any missing parents; a folder made here is
// owner-only (0700).
void ensure_directories(const Locations& locations = Locations::current());

// Moves a legacy database (and its -wal/-shm companions) to quorva.db when the
// data folder holds no quorva.db yet. Returns the new path, or nothing.
std::optional<std::filesystem::path> adopt_legacy_database(const Locations& locations = Locations::current());

}  // namespace quorva
