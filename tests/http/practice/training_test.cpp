// The practice businesses and books from somebody else through the real server: opening a
// practice business on a server of its own and returning, continuing and starting over, the
// download, and imports of books by upload, accepted or refused, each refusal leaving nothing
// behind in the imported folder or the temporary folder.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fstream>
#include <regex>

#include "server_process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What an import left in the server's temporary folder. Only its own folders count: the PDF
// renderer's availability probe, started by the first page, shares the folder for a while.
std::vector<std::string> import_leftovers(const fs::path& folder) {
  std::vector<std::string> names = names_in(folder);
  std::erase_if(names, [](const std::string& name) { return !name.starts_with("quorva-import-"); });
  return names;
}

std::string setting(const fs::path& file, const std::string& key) {
  SQLite::Database database(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(database, "SELECT value FROM app_settings WHERE key = ?");
  query.bind(1, key);
  return query.executeStep() ? query.getColumn(0).getString() : "(none)";
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The folder the switching page was asked to open.
std::string switching_target(const Page& page) {
  std::smatch found;
  const std::regex target(R"re(data-target="([^"]*)")re");
  return std::regex_search(page.body, found, target) ? found[1].str() : std::string();
}

class PracticeScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    home = temp.path / "books";
    temporary = temp.path / "tmp";
    fs::create_directories(temporary);
    server = std::make_unique<ServerProcess>(ServerOptions(home, {}, {{"TMPDIR", temporary.string()}}));
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    browser = std::make_unique<Browser>(server->port());
  }

  static constexpr const char* boundary = "----quorva-test-boundary-4f1c";

  Page upload(Browser& client, const std::string& bytes, const std::string& file_name, const std::string& name) {
    std::string body = std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n" +
                       name + "\r\n--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"document\"; filename=\"" + file_name +
                       "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return client.post_body("/training/import", body, std::string("multipart/form-data; boundary=") + boundary);
  }

  TempDir temp;
  fs::path home, temporary;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Browser> browser;
};

TEST_F(PracticeScreens, OpenAPracticeBusinessWorkInItAndReturn) {
  const Page list = browser->get("/training");
  ASSERT_EQ(200, list.status);
  EXPECT_TRUE(contains(list.body, "data-training-business=\"kowhai-gardens\""));
  EXPECT_TRUE(contains(list.body, "data-training-business=\"harbour-print\""));

  const Page first = browser->post("/training/start", {{"slug", "kowhai-gardens"}});
  ASSERT_EQ(200, first.status) << first.body.substr(0, 2000);
  EXPECT_TRUE(contains(first.body, "Setting up the practice books for the first time."));
  const fs::path folder = home / "training" / "kowhai-gardens";
  EXPECT_EQ(folder.string(), switching_target(first));
  EXPECT_TRUE(contains(first.body, "QUORVA_DATA_DIR=&#39;" + folder.string() + "&#39;"))
      << "how a browser user opens them";
  EXPECT_EQ("practice", setting(folder / "quorva.db", "training_kind"));
  EXPECT_EQ("(none)", setting(home / "quorva.db", "training_kind")) << "the user's own books carry no marker";

  {
    ServerOptions options(folder);
    options.finish_setup = false;
    ServerProcess practice(options);
    ASSERT_TRUE(practice.wait_until_ready()) << practice.error_output();
    Browser inside(practice.port());
    const Page overview = inside.get("/");
    ASSERT_EQ(200, overview.status);
    EXPECT_TRUE(contains(overview.body, "class=\"training-banner\"")) << overview.body.substr(0, 3000);
    EXPECT_TRUE(contains(overview.body, "Practice business"));
    EXPECT_TRUE(contains(overview.body, "Kōwhai Gardens"));

    const Page again = inside.post("/training/start", {{"slug", "kowhai-gardens"}, {"fresh", "1"}});
    EXPECT_EQ("You are working in this business now. Open another one, or your own books, before starting it over.",
              flash_on(inside.follow(again)).message);
    EXPECT_TRUE(fs::exists(folder / "quorva.db"));

    const Page back = inside.post("/training/leave", {});
    ASSERT_EQ(200, back.status);
    EXPECT_EQ(home.string(), switching_target(back)) << "back to the user's own books";
    EXPECT_TRUE(contains(back.body, "Opening your own books."));
  }

  const Page own = browser->post("/training/leave", {});
  EXPECT_EQ("You are already looking at your own books.", flash_on(browser->follow(own)).message);

  const Page continued = browser->post("/training/start", {{"slug", "kowhai-gardens"}});
  EXPECT_TRUE(contains(continued.body, "Opening the practice books where you left them."));
  EXPECT_TRUE(contains(browser->get("/training").body, "Started"));

  const Page unknown = browser->post("/training/start", {{"slug", "../books"}});
  EXPECT_EQ("There is no training business with that name.", flash_on(browser->follow(unknown)).message);
}

TEST_F(PracticeScreens, StartingOverCopiesTheBusinessAfresh) {
  browser->post("/training/start", {{"slug", "harbour-print"}});
  const fs::path books = home / "training" / "harbour-print" / "quorva.db";
  {
    SQLite::Database database(books.string(), SQLite::OPEN_READWRITE);
    database.exec("UPDATE app_settings SET value = 'Practised on' WHERE key = 'company_name'");
  }
  std::ofstream(books.parent_path() / "left-over.txt") << "x";
  browser->post("/training/start", {{"slug", "harbour-print"}});
  EXPECT_EQ("Practised on", setting(books, "company_name")) << "continuing keeps the work";

  const Page fresh = browser->post("/training/start", {{"slug", "harbour-print"}, {"fresh", "1"}});
  EXPECT_TRUE(contains(fresh.body, "Setting up the practice books for the first time."));
  EXPECT_EQ("Harbour Print & Design Ltd", setting(books, "company_name"));
  EXPECT_FALSE(fs::exists(books.parent_path() / "left-over.txt"));
  EXPECT_EQ("practice", setting(books, "training_kind"));
}

TEST_F(PracticeScreens, TheDownloadIsTheBusinessAsItComes) {
  const Page file = browser->get("/training/kowhai-gardens.db");
  ASSERT_EQ(200, file.status);
  EXPECT_EQ("application/vnd.sqlite3", file.header("Content-Type"));
  EXPECT_TRUE(contains(file.header("Content-Disposition"), "filename=\"quorva-kowhai-gardens.db\""));
  EXPECT_EQ(0u, file.body.find("SQLite format 3"));
  for (const char* missing : {"/training/nobody.db", "/training/kowhai-gardens", "/training/..%2Fquorva.db"}) {
    EXPECT_EQ(404, browser->get(missing).status) << missing;
  }
}

TEST_F(PracticeScreens, ImportBooksAndBackupsUnderTheirOwnNames) {
  // A backup (taken as the program takes them) and the books file itself.
  const Page taken = browser->post("/training/start", {{"slug", "harbour-print"}});
  ASSERT_EQ(200, taken.status);
  const fs::path backup = temp.path / "quorva_20261001_090000_000000_auto.db";
  SQLite::Database((home / "quorva.db").string(), SQLite::OPEN_READWRITE).exec("VACUUM INTO '" + backup.string() + "'");
  const std::string books = bytes_of(home / "training" / "harbour-print" / "quorva.db");

  struct Case {
    std::string bytes, file_name, name, folder, label;
  };
  const std::vector<Case> cases = {
      {bytes_of(backup), "quorva_20261001_090000_000000_auto.db", "Café Ōtari Ltd", "café-ōtari-ltd", "Café Ōtari Ltd"},
      {books, "quorva.db", "Café Ōtari Ltd", "café-ōtari-ltd-2", "Café Ōtari Ltd"},
      {books, "quorva.db", "?!…", "imported", "?!…"},
      {books, "client books.db", "", "client-books", "client books"},
  };
  for (const Case& c : cases) {
    const Page page = upload(*browser, c.bytes, c.file_name, c.name);
    ASSERT_EQ(200, page.status) << c.folder << ": " << flash_on(browser->follow(page)).message;
    const fs::path folder = home / "imported" / c.folder;
    EXPECT_EQ(folder.string(), switching_target(page)) << c.folder;
    EXPECT_TRUE(contains(page.body, "Opening " + c.label + ".")) << c.folder;
    EXPECT_EQ("imported", setting(folder / "quorva.db", "training_kind")) << c.folder;
    EXPECT_EQ(c.label, setting(folder / "quorva.db", "training_title")) << c.folder;
    EXPECT_EQ("", setting(folder / "quorva.db", "session_secret")) << c.folder;
  }
  EXPECT_EQ(std::vector<std::string>{}, import_leftovers(temporary));
  const Page list = browser->get("/training");
  EXPECT_TRUE(contains(list.body, "café-ōtari-ltd, café-ōtari-ltd-2, client-books, imported"))
      << "the folders opened before";

  ServerOptions options(home / "imported" / "café-ōtari-ltd");
  options.finish_setup = false;
  ServerProcess opened(options);
  ASSERT_TRUE(opened.wait_until_ready()) << opened.error_output();
  Browser inside(opened.port());
  const Page overview = inside.get("/");
  EXPECT_TRUE(contains(overview.body, "Opened from a file")) << overview.body.substr(0, 3000);
  EXPECT_EQ(home.string(), switching_target(inside.post("/training/leave", {})));
}

TEST_F(PracticeScreens, RefusedImportsLeaveNothingBehind) {
  std::string corrupt = bytes_of(home / "quorva.db");
  ASSERT_GT(corrupt.size(), 8u * 4096);
  for (std::size_t at = 2 * 4096; at < 8 * 4096; ++at) corrupt[at] = static_cast<char>(at * 13);
  const fs::path foreign_file = temp.path / "recipes.db";
  SQLite::Database(foreign_file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
      .exec("CREATE TABLE app_settings (key, value); CREATE TABLE recipes (name)");

  struct Case {
    std::string bytes, file_name, message;
  };
  const std::vector<Case> cases = {
      {"Date,Amount,Description\n01/07/2026,5.00,Coffee\n", "statement.csv",
       "That file could not be read as a set of books (file is not a database)."},
      {bytes_of(foreign_file), "recipes.db",
       "That file is not a Quorva set of books. Choose a quorva.db, or a backup of one."},
      {corrupt, "quorva.db", "That file could not be read as a set of books ("},
      {"", "", "Choose a file to import."},
  };
  for (const Case& c : cases) {
    const Page page = upload(*browser, c.bytes, c.file_name, "Client");
    ASSERT_EQ(303, page.status) << c.file_name;
    EXPECT_EQ("/training", page.header("Location"));
    const PageFlash flash = flash_on(browser->follow(page));
    EXPECT_EQ("error", flash.level) << c.file_name;
    EXPECT_EQ(0u, flash.message.find(c.message)) << c.file_name << ": " << flash.message;
    EXPECT_TRUE(names_in(home / "imported").empty()) << c.file_name;
    EXPECT_EQ(std::vector<std::string>{}, import_leftovers(temporary)) << c.file_name;
  }
}

}  // namespace
}  // namespace quorva::testing
