#pragma once
// Practice businesses and the marker that tells one set of books from another. A practice
// business is a copy, under <home>/training/<slug>/, of books that come with the program; books
// received from somebody else live under <home>/imported/<name>/ (services/practice/imports).
// Four settings in the open books say which kind they are and where the user's own books are;
// the user's own books carry none. Nothing here ever writes into the user's own books: only into
// the copies under training/ and imported/.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/user_error.hpp"
#include "db/unit_of_work.hpp"

namespace quorva::training {

// A refusal about a practice business or a copy of books; the message is for the user.
struct TrainingError : UserError {
  using UserError::UserError;
};

// One practice business that comes with the program.
struct Profile {
  std::string slug;  // identifier; the folder and file name
  std::string trade;
  std::string teaches;
  std::vector<std::string> try_these;
  long long entries = 0;
  long long documents = 0;
  long long contacts = 0;
  long long bank_lines = 0;
  std::filesystem::path database;  // <profiles folder>/<slug>.db
};

// What the open books are, read from their marker.
struct Current {
  std::string kind;  // "practice", "imported" or empty for the user's own books
  std::string slug;
  std::string title;
  std::optional<std::filesystem::path> home;
  bool is_practice() const { return kind == "practice"; }
  bool is_imported() const { return kind == "imported"; }
  bool elsewhere() const { return !kind.empty(); }
};

// Whether a slug may name a folder: lower-case letters, digits, "-" and "_" only, not empty.
bool is_safe_slug(std::string_view slug);

// The marker as the settings hold it. Kind empty with a slug (books marked before the kind
// existed) reads as a practice business; home is the remembered path, else the data folder's
// grandparent (training/<slug> and imported/<name> sit two levels below home). No kind at all:
// the user's own books, home = the data folder.
Current current_from(const std::map<std::string, std::string>& settings, const std::filesystem::path& data_dir);

// The marker of the open books; the user's own books when it cannot be read (no database yet,
// no settings table).
Current current(db::UnitOfWork& unit, const std::filesystem::path& data_dir);

// The user's home books folder: current's home, else the data folder.
std::filesystem::path home(const Current& current, const std::filesystem::path& data_dir);

// The slug of the open practice business, or "" when the open books are not one.
std::string training_slug(const Current& current);

// The `training` record every page receives: slug, title, kind and label ("Practice business" or
// "Opened from a file") when the books are not the user's own, else an empty object.
nlohmann::json page_record(const Current& current);

// The practice businesses listed in <profiles>/manifest.json, in its order, that have their
// <slug>.db beside it. No manifest, or one that is not valid JSON: none. Entries with a slug that
// is not a safe folder name are skipped too.
std::vector<Profile> available(const std::filesystem::path& profiles_dir);

// The business of that slug, or nothing.
std::optional<Profile> find(const std::filesystem::path& profiles_dir, std::string_view slug);

// <home>/training/<slug>.
std::filesystem::path where(std::string_view slug, const std::filesystem::path& home);

// Whether that business's folder already holds a quorva.db.
bool prepared(std::string_view slug, const std::filesystem::path& home);

// The folder to open for the business. Prepared before and not fresh: the folder unchanged.
// Otherwise its folder is removed (only ever a direct child of <home>/training named by a safe
// slug, and never through a link), and the business's database is copied in and marked (kind
// "practice", its slug, its trade, home) before it takes the name quorva.db, so no server ever
// opens an unmarked or half-copied practice book. A file-system or database failure throws
// TrainingError "Those books could not be put in place (...)." and leaves no quorva.db behind.
std::filesystem::path prepare(const Profile& profile, const std::filesystem::path& home, bool fresh);

// The marker rows to write into a copy.
struct Marker {
  std::string kind;
  std::string slug;  // empty: training_profile is not written
  std::string title;
  std::filesystem::path home;
};

// Writes the marker into the database file at `database` in one transaction (insert, or update
// on a clash of key, with updated_at = now in UTC). The file is opened with SQLite's defensive
// configuration and trusted_schema off, as any copy may come from elsewhere. `extra` rows are
// written in the same transaction. Throws on a database failure.
void write_marker(const std::filesystem::path& database, const Marker& marker,
                  const std::map<std::string, std::string>& extra = {});

// The sorted names of the folders under <home>/imported that hold a quorva.db; none when that
// folder does not exist.
std::vector<std::string> imported_names(const std::filesystem::path& home);

// The path with the user's home folder written as "~" when it starts with it.
std::string home_display(const std::filesystem::path& path);

}  // namespace quorva::training
