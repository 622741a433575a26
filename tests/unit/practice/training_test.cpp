// Practice businesses and the marker, against real SQLite files in temporary folders: how the
// marker reads, which businesses the manifest offers, and preparing, continuing and starting over
// a business without ever reaching outside its own folder.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fstream>

#include "db/connection_pool.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/practice/training/training.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A whole set of books, as the program makes them.
void make_books(const fs::path& file) {
  fs::create_directories(file.parent_path());
  db::ConnectionPool pool("sqlite:///" + file.string());
  migrations::run_migrations(pool);
  pool.close_all();
  SQLite::Database(file.string(), SQLite::OPEN_READWRITE).exec("PRAGMA journal_mode=DELETE");
}

std::string setting(const fs::path& file, const std::string& key) {
  SQLite::Database database(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(database, "SELECT value FROM app_settings WHERE key = ?");
  query.bind(1, key);
  return query.executeStep() ? query.getColumn(0).getString() : "(none)";
}

void set_setting(const fs::path& file, const std::string& key, const std::string& value) {
  SQLite::Database database(file.string(), SQLite::OPEN_READWRITE);
  SQLite::Statement update(database,
                           "INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, datetime('now')) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  update.bind(1, key);
  update.bind(2, value);
  update.exec();
}

TEST(TrainingMarker, ReadsKindSlugTitleAndHome) {
  struct Case {
    std::map<std::string, std::string> settings;
    std::string kind, slug, title, home, why;
  };
  const fs::path data = "/books/training/kowhai";
  const std::vector<Case> cases = {
      {{}, "", "", "", "/books/training/kowhai", "no marker: the user's own books, home is the data folder"},
      {{{"training_kind", ""}, {"training_title", "Left over"}},
       "",
       "",
       "",
       "/books/training/kowhai",
       "an empty kind is the user's own books"},
      {{{"training_profile", "kowhai"}, {"training_title", "Gardens"}},
       "practice",
       "kowhai",
       "Gardens",
       "/books",
       "a slug without a kind is an older practice book; home two levels up"},
      {{{"training_kind", "imported"}, {"training_title", "Café Ltd"}, {"training_home", "/home/me/books"}},
       "imported",
       "",
       "Café Ltd",
       "/home/me/books",
       "the remembered home wins"},
  };
  for (const Case& c : cases) {
    const training::Current current = training::current_from(c.settings, data);
    EXPECT_EQ(c.kind, current.kind) << c.why;
    EXPECT_EQ(c.slug, current.slug) << c.why;
    EXPECT_EQ(c.title, current.title) << c.why;
    EXPECT_EQ(fs::path(c.home), training::home(current, data)) << c.why;
    EXPECT_EQ(!c.kind.empty(), current.elsewhere()) << c.why;
    EXPECT_EQ(c.kind == "practice" ? c.slug : "", training::training_slug(current)) << c.why;
    EXPECT_EQ(c.kind.empty(), training::page_record(current).empty()) << c.why;
  }
  EXPECT_EQ("Opened from a file", training::page_record(training::current_from(cases[3].settings, data))["label"]);
  EXPECT_EQ("Practice business", training::page_record(training::current_from(cases[2].settings, data))["label"]);
}

TEST(TrainingMarker, BooksWithoutASettingsTableAreTheUsersOwn) {
  testing::TempFolder folder;
  SQLite::Database((folder.path / "quorva.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
      .exec("CREATE TABLE other (x)");
  db::ConnectionPool pool("sqlite:///" + (folder.path / "quorva.db").string());
  db::UnitOfWork unit(pool);
  const training::Current current = training::current(unit, folder.path);
  EXPECT_FALSE(current.elsewhere());
  EXPECT_EQ(folder.path, training::home(current, folder.path));
}

TEST(TrainingProfiles, TheManifestListsBusinessesThatHaveTheirBooks) {
  testing::TempFolder folder;
  EXPECT_TRUE(training::available(folder.path).empty()) << "no manifest";
  write_text(folder.path / "manifest.json", "{\"profiles\": [");
  EXPECT_TRUE(training::available(folder.path).empty()) << "not JSON";
  write_text(folder.path / "manifest.json", R"({"profiles": [
    {"slug": "second", "trade": "Second", "try_these": ["One", 2], "entries": 12, "documents": null},
    {"slug": "no-books", "trade": "Missing"},
    {"slug": "../outside", "trade": "Outside"},
    {"slug": "first", "trade": "First", "teaches": "GST", "bank_lines": 4}
  ]})");
  for (const char* name : {"second.db", "first.db", "no-books.txt"}) write_text(folder.path / name, "x");
  write_text(folder.path.parent_path() / "outside.db", "x");
  const std::vector<training::Profile> profiles = training::available(folder.path);
  ASSERT_EQ(2u, profiles.size());
  EXPECT_EQ("second", profiles[0].slug) << "manifest order";
  EXPECT_EQ(std::vector<std::string>{"One"}, profiles[0].try_these);
  EXPECT_EQ(12, profiles[0].entries);
  EXPECT_EQ(0, profiles[0].documents) << "null reads as 0";
  EXPECT_EQ(folder.path / "second.db", profiles[0].database);
  EXPECT_EQ("GST", profiles[1].teaches);
  EXPECT_EQ(4, profiles[1].bank_lines);
  EXPECT_TRUE(training::find(folder.path, "first").has_value());
  EXPECT_FALSE(training::find(folder.path, "../outside").has_value());
  fs::remove(folder.path.parent_path() / "outside.db");
}

class PreparingPractice : public ::testing::Test {
 protected:
  void SetUp() override {
    make_books(folder.path / "profiles" / "gardens.db");
    profile = *[&] {
      write_text(folder.path / "profiles" / "manifest.json",
                 R"({"profiles": [{"slug": "gardens", "trade": "Gardens"}]})");
      return training::find(folder.path / "profiles", "gardens");
    }();
    home = folder.path / "home";
    fs::create_directories(home);
  }
  testing::TempFolder folder;
  training::Profile profile;
  fs::path home;
};

TEST_F(PreparingPractice, FirstStartCopiesAndMarksThenContinuesUntilStartedOver) {
  EXPECT_FALSE(training::prepared("gardens", home));
  const fs::path opened = training::prepare(profile, home, false);
  EXPECT_EQ(home / "training" / "gardens", opened);
  const fs::path books = opened / "quorva.db";
  EXPECT_EQ("practice", setting(books, "training_kind"));
  EXPECT_EQ("gardens", setting(books, "training_profile"));
  EXPECT_EQ("Gardens", setting(books, "training_title"));
  EXPECT_EQ(home.string(), setting(books, "training_home"));
  EXPECT_FALSE(fs::exists(opened / "quorva.db.partial"));
  EXPECT_EQ("(none)", setting(profile.database, "training_kind"))
      << "the books that come with the program stay unmarked";

  set_setting(books, "company_name", "Changed while practising");
  write_text(opened / "notes.txt", "mine");
  training::prepare(profile, home, false);
  EXPECT_EQ("Changed while practising", setting(books, "company_name")) << "a second start continues";

  training::prepare(profile, home, true);
  EXPECT_NE("Changed while practising", setting(books, "company_name")) << "starting over copies afresh";
  EXPECT_FALSE(fs::exists(opened / "notes.txt")) << "and removes what the folder held";
  EXPECT_EQ("practice", setting(books, "training_kind"));
}

TEST_F(PreparingPractice, StartingOverNeverReachesThroughALink) {
  const fs::path elsewhere = folder.path / "elsewhere";
  write_text(elsewhere / "keep.txt", "keep");
  fs::create_directories(home / "training");
  fs::create_directory_symlink(elsewhere, home / "training" / "gardens");
  training::prepare(profile, home, true);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt")) << "a link in the folder's place is removed as a link";
  EXPECT_FALSE(fs::is_symlink(home / "training" / "gardens"));
  EXPECT_TRUE(fs::exists(home / "training" / "gardens" / "quorva.db"));

  const fs::path other_home = folder.path / "other-home";
  fs::create_directories(other_home);
  write_text(elsewhere / "gardens" / "quorva.db", "someone else's");
  fs::create_directory_symlink(elsewhere, other_home / "training");
  EXPECT_THROW(training::prepare(profile, other_home, true), training::TrainingError);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.txt")) << "nothing is removed through a linked training folder";
  EXPECT_TRUE(fs::exists(elsewhere / "gardens" / "quorva.db"));

  training::Profile unsafe = profile;
  unsafe.slug = "..";
  EXPECT_THROW(training::prepare(unsafe, home, true), training::TrainingError);
  EXPECT_TRUE(fs::exists(home / "training" / "gardens" / "quorva.db"));
}

TEST_F(PreparingPractice, ACopyThatFailsLeavesNoBooksBehind) {
  training::Profile broken = profile;
  broken.database = folder.path / "profiles" / "missing.db";
  EXPECT_THROW(training::prepare(broken, home, false), training::TrainingError);
  EXPECT_FALSE(training::prepared("gardens", home));
}

}  // namespace
}  // namespace quorva
