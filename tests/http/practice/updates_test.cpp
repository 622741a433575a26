// The Updates screen over real HTTP against a fake release feed on loopback (HTTPS, a certificate
// made at test time and trusted through QUORVA_CA_FILE): the sidebar line and the screen for a
// newer version, the messages of refused feeds, a cut-off record, putting a version off, and the
// settings. The background check stays off (QUORVA_NO_UPDATE_CHECK); every check here is asked for.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "fake_feed.hpp"
#include "server_process.hpp"

namespace quorva::testing {

namespace {

using nlohmann::json;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* sidebar_line = "class=\"update-line\"";

json feed_for(const std::string& version, const std::string& url = "https://downloads.halvora.example/quorva.tar.gz",
              const std::string& digest = std::string(64, 'a')) {
  return json{{"version", version},
              {"release_notes", "A faster GST screen.\n\nMany small fixes to invoices and bank lines."},
              {"release_date", "2026-11-02"},
              {"macos_apple_silicon_url", url},
              {"linux_x64_url", url},
              {"sha256", {{"macos_apple_silicon_url", digest}, {"linux_x64_url", digest}}},
              {"size_bytes", 36700160},
              {"linux_x64_size_bytes", 36700160}};
}

class UpdatesScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerOptions options(temp.path / "books", {},
                          {{"QUORVA_UPDATE_FEED_URL", feed.base()}, {"QUORVA_CA_FILE", feed.cert_file().string()}});
    server = std::make_unique<ServerProcess>(options);
    ASSERT_TRUE(server->wait_until_ready()) << server->error_output();
    owner = std::make_unique<Browser>(server->port());
  }

  void publish(const json& document, const char* path = "/quorva-version.json") {
    feed.answer(path, FakeAnswer(200, document.dump()));
  }

  // POSTs the form and follows its redirect to /updates: the flash shown there.
  PageFlash send(const std::string& target, const std::vector<std::pair<std::string, std::string>>& fields = {},
                 const httplib::Headers& headers = {}) {
    const Page answer = owner->post(target, fields, headers);
    EXPECT_EQ(303, answer.status) << target << "\n" << answer.body;
    EXPECT_EQ("/updates", answer.header("Location")) << target;
    return flash_on(owner->follow(answer));
  }

  std::string setting(std::string_view key) {
    db::ConnectionPool pool("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    db::UnitOfWork unit(pool);
    return settings::get(unit, key);
  }
  void set(std::string_view key, const std::string& value) {
    db::ConnectionPool pool("sqlite:///" + (temp.path / "books" / "quorva.db").string());
    db::UnitOfWork unit(pool);
    settings::set(unit, key, value);
  }

  FakeFeed feed;
  TempDir temp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<Browser> owner;
};

TEST_F(UpdatesScreen, ANewerVersionShowsTheSidebarLineAndTheScreen) {
  const Page before = owner->get("/updates");
  EXPECT_EQ(200, before.status);
  EXPECT_TRUE(contains(before.body, "data-update-none"));
  EXPECT_TRUE(contains(before.body, "Not checked yet."));
  EXPECT_FALSE(contains(owner->get("/").body, sidebar_line));

  publish(feed_for("9.1.0"));
  const PageFlash checked = send("/updates/check");
  EXPECT_EQ("success", checked.level);
  EXPECT_EQ("Quorva 9.1.0 is available.", checked.message);

  const Page overview = owner->get("/");
  EXPECT_TRUE(contains(overview.body, sidebar_line));
  EXPECT_TRUE(contains(overview.body, "Version 9.1.0 is ready"));
  EXPECT_TRUE(contains(overview.body, "<span>A faster GST screen.</span>")) << "the summary: the first sentence";

  const Page screen = owner->get("/updates");
  EXPECT_TRUE(contains(screen.body, "Quorva 9.1.0 is ready"));
  EXPECT_TRUE(contains(screen.body, "2026-11-02"));
  EXPECT_TRUE(contains(screen.body, "Many small fixes to invoices and bank lines."));
  EXPECT_TRUE(contains(screen.body, "href=\"https://downloads.halvora.example/quorva.tar.gz\""));
  EXPECT_TRUE(contains(screen.body, "Download for Linux (35 MB)"));
  EXPECT_FALSE(contains(screen.body, "data-update-install")) << "this system does not replace itself";
  EXPECT_TRUE(contains(screen.body, "href=\"" + feed.base() + "/quorva/\"")) << "the product page";
  EXPECT_TRUE(std::regex_search(screen.body, std::regex(R"(Last checked \d{4}-\d\d-\d\d at \d\d:\d\d\.)")));

  const PageFlash install = send("/updates/install");
  EXPECT_EQ("error", install.level);
  EXPECT_EQ("This copy of Quorva cannot replace itself. Download the new version instead.", install.message);
  EXPECT_EQ((std::vector<std::string>{"/quorva-version.json"}), feed.paths_asked()) << "nothing was downloaded";
}

TEST_F(UpdatesScreen, TheNewestVersionAlreadyAndTheBetaChannel) {
  publish(feed_for(QUORVA_VERSION));
  EXPECT_EQ("You have the newest version (" QUORVA_VERSION ").", send("/updates/check").message);
  EXPECT_FALSE(contains(owner->get("/").body, sidebar_line));
  EXPECT_TRUE(contains(owner->get("/updates").body, "data-update-newest"));
  EXPECT_EQ("There is nothing newer to install.", send("/updates/install").message);

  EXPECT_EQ("That is not a version channel Quorva knows.", send("/updates/settings", {{"channel", "nightly"}}).message);
  EXPECT_EQ("official", setting("update_channel"));
  EXPECT_EQ("Update settings saved.", send("/updates/settings", {{"channel", "beta"}}).message);
  publish(feed_for("9.2.0-beta1"), "/quorva-beta.json");
  EXPECT_EQ("Quorva 9.2.0-beta1 is available.", send("/updates/check").message);
  EXPECT_EQ("/quorva-beta.json", feed.paths_asked().back());
}

TEST_F(UpdatesScreen, RefusedFeedsGiveTheirMessagesAndKeepTheKnownRelease) {
  publish(feed_for("9.1.0"));
  send("/updates/check");
  struct Case {
    const char* what;
    FakeAnswer answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a bad checksum", FakeAnswer(200, feed_for("9.2.0", "https://x.example/q.tar.gz", "12ab").dump()),
       "The version feed carried no usable checksum, so there would be no way to tell a good download from a "
       "substituted one."},
      {"an http address", FakeAnswer(200, feed_for("9.2.0", "http://x.example/q.tar.gz").dump()),
       "The version feed pointed at somewhere that is not https."},
      {"not published", FakeAnswer(404, "no"), "The version feed is not published at that address yet."},
      {"a server error", FakeAnswer(500, "oops"), "The version feed answered 500."},
  };
  for (const Case& test : cases) {
    feed.answer("/quorva-version.json", test.answer);
    const PageFlash flash = send("/updates/check");
    EXPECT_EQ("error", flash.level) << test.what;
    EXPECT_EQ(test.message, flash.message) << test.what;
    EXPECT_EQ(test.message, setting("update_last_check_error")) << test.what;
    const Page screen = owner->get("/updates");
    EXPECT_TRUE(contains(screen.body, "data-update-error")) << test.what;
    EXPECT_TRUE(contains(screen.body, "Quorva 9.1.0 is ready")) << test.what << ": the known release stays";
    EXPECT_TRUE(contains(owner->get("/").body, "Version 9.1.0 is ready")) << test.what;
  }

  feed.stop();  // the feed is down
  const PageFlash down = send("/updates/check");
  EXPECT_EQ("error", down.level);
  EXPECT_EQ("Could not reach the Halvora website to check for updates.", down.message);
  EXPECT_TRUE(contains(owner->get("/").body, "Version 9.1.0 is ready"));
}

TEST_F(UpdatesScreen, ACutOffRecordCountsAsNone) {
  publish(feed_for("9.1.0"));
  send("/updates/check");
  const std::string record = setting("update_known");
  ASSERT_EQ('{', record.front());
  set("update_known", record.substr(0, record.size() / 2));
  EXPECT_FALSE(contains(owner->get("/").body, sidebar_line));
  EXPECT_TRUE(contains(owner->get("/updates").body, "data-update-none"));
  EXPECT_EQ("There is nothing newer to install.", send("/updates/install").message);
  EXPECT_EQ("There was nothing to put off.", send("/updates/dismiss", {{"version", "9.1.0"}}).message);
}

TEST_F(UpdatesScreen, LongReleaseNotesAreShortenedSoTheRecordStaysReadable) {
  json document = feed_for("9.1.0");
  std::string notes = "Tēnā koutou: a \"big\" release. ";
  while (notes.size() < 6000) notes += "Another line about what changed, with \"quotes\".\n";
  document["release_notes"] = notes;
  publish(document);
  EXPECT_EQ("Quorva 9.1.0 is available.", send("/updates/check").message);
  const json stored = json::parse(setting("update_known"), nullptr, false);
  ASSERT_FALSE(stored.is_discarded()) << "whole JSON within the setting's 2,000 characters";
  EXPECT_EQ(std::string(64, 'a'), stored["sha256"]);
  EXPECT_TRUE(contains(owner->get("/").body, "Tēnā koutou: a &#34;big&#34; release."));
}

TEST_F(UpdatesScreen, DismissingHidesTheVersionUntilAHigherOneArrives) {
  publish(feed_for("9.1.0"));
  send("/updates/check");
  const PageFlash dismissed = send("/updates/dismiss", {{"version", "9.1.0"}});
  EXPECT_EQ("success", dismissed.level);
  EXPECT_EQ("Not now. Quorva will tell you again when a newer version than 9.1.0 arrives.", dismissed.message);
  EXPECT_EQ("9.1.0", setting("update_dismissed"));
  EXPECT_FALSE(contains(owner->get("/").body, sidebar_line));
  EXPECT_EQ("There was nothing to put off.", send("/updates/dismiss").message);

  send("/updates/check");
  EXPECT_FALSE(contains(owner->get("/").body, sidebar_line)) << "the same version stays put off";
  publish(feed_for("9.1.1"));
  send("/updates/check");
  EXPECT_TRUE(contains(owner->get("/").body, "Version 9.1.1 is ready"));
  send("/updates/dismiss");
  EXPECT_EQ("9.1.1", setting("update_dismissed")) << "no version given: the available one";
}

TEST_F(UpdatesScreen, OnlyTheDesktopProgramTurnsTheSwitchesOn) {
  const std::vector<std::pair<std::string, std::string>> both_on = {
      {"channel", "official"}, {"check", "on"}, {"install_automatically", "yes"}};
  EXPECT_EQ("Update settings saved.", send("/updates/settings", both_on).message);
  EXPECT_EQ("false", setting("update_check"));
  EXPECT_EQ("false", setting("update_install_automatically"));
  EXPECT_TRUE(contains(owner->get("/updates").body, "data-update-switches-off"));

  const httplib::Headers desktop = {{"User-Agent", "Mozilla/5.0 AppleWebKit/605.1.15 QuorvaDesktop/2.6.7"}};
  send("/updates/settings", both_on, desktop);
  EXPECT_EQ("true", setting("update_check"));
  EXPECT_EQ("true", setting("update_install_automatically"));
  send("/updates/settings", {{"channel", "official"}, {"check", "true"}, {"install_automatically", "maybe"}}, desktop);
  EXPECT_EQ("true", setting("update_check"));
  EXPECT_EQ("false", setting("update_install_automatically"));
  send("/updates/settings", {}, desktop);
  EXPECT_EQ("official", setting("update_channel"));
  EXPECT_EQ("false", setting("update_check")) << "a switch left out is off";
}

}  // namespace

}  // namespace quorva::testing
