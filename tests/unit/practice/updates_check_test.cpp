// Asking a fake feed over HTTPS and downloading from it: what check_now records in real books,
// dismissing, the proven image and every refused download leaving nothing behind, and the
// background thread's rounds.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "../../http/fake_feed.hpp"
#include "db/connection_pool.hpp"
#include "db/settings_store.hpp"
#include "services/access/crypto/crypto.hpp"
#include "services/frame/migrations/migrations.hpp"
#include "services/practice/updates/background.hpp"
#include "services/practice/updates/updates.hpp"
#include "temp_folder.hpp"

namespace quorva::updates {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeAnswer;
using testing::FakeFeed;

constexpr const char* feed_path = "/quorva-version.json";

json feed_for(const std::string& version, const std::string& url, const std::string& digest) {
  return json{{"version", version},
              {"release_notes", "A better GST screen. And more."},
              {"macos_apple_silicon_url", url},
              {"linux_x64_url", url},
              {"sha256", {{"macos_apple_silicon_url", digest}, {"linux_x64_url", digest}}},
              {"size_bytes", 600000},
              {"linux_x64_size_bytes", 600000}};
}

class UpdateChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUORVA_CA_FILE", feed.cert_file().c_str(), 1);
    setenv("QUORVA_UPDATE_FEED_URL", feed.base().c_str(), 1);
    pool = std::make_unique<db::ConnectionPool>("sqlite:///" + (books.path / "quorva.db").string());
    migrations::run_migrations(*pool);
  }
  void TearDown() override {
    unsetenv("QUORVA_CA_FILE");
    unsetenv("QUORVA_UPDATE_FEED_URL");
  }
  std::string setting(std::string_view key) {
    db::UnitOfWork unit(*pool);
    return settings::get(unit, key);
  }
  void publish(const std::string& version) {
    feed.answer(feed_path,
                FakeAnswer{200, feed_for(version, feed.base() + "/Quorva.dmg", std::string(64, 'a')).dump()});
  }
  Release release_of(const std::string& version, const std::string& image_path, const std::string& body) {
    Release release;
    release.version = version;
    release.url = feed.base() + image_path;
    release.sha256 = crypto::sha256_hex(body);
    release.size_bytes = static_cast<std::int64_t>(body.size());
    return release;
  }

  FakeFeed feed;
  testing::TempFolder books;
  std::unique_ptr<db::ConnectionPool> pool;
};

TEST_F(UpdateChecks, ANewerVersionIsRecordedAndAvailableUntilPutOff) {
  publish("2.7.0");
  const auto [newer, error] = check_now(*pool);
  ASSERT_TRUE(newer) << error;
  EXPECT_EQ("2.7.0", newer->version);
  EXPECT_EQ("", error);
  const testing::FakeRequest asked = feed.requests().back();
  EXPECT_EQ(feed_path, asked.path);
  EXPECT_EQ("application/json", asked.headers.at("Accept"));
  EXPECT_EQ(0u, asked.headers.at("User-Agent").find("Quorva/"));
  EXPECT_EQ("2.7.0", available(*pool)->version);
  EXPECT_EQ("", setting("update_last_check_error"));
  // Local time with its offset, to the second.
  EXPECT_TRUE(
      std::regex_match(setting("update_checked_at"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << setting("update_checked_at");

  dismiss(*pool, "2.7.0");
  EXPECT_EQ(std::nullopt, available(*pool));
  EXPECT_EQ("2.7.0", known(*pool)->version) << "put off, still known";
  publish("2.7.1");
  check_now(*pool);
  EXPECT_EQ("2.7.1", available(*pool)->version) << "a higher version comes back";

  publish("2.6.7");
  const auto [same, no_error] = check_now(*pool);
  EXPECT_FALSE(same);
  EXPECT_EQ("", no_error);
  EXPECT_EQ("2.6.7", known(*pool)->version) << "the feed's release is known, newer or not";
  EXPECT_EQ(std::nullopt, available(*pool));
}

TEST_F(UpdateChecks, AFailedCheckKeepsTheKnownReleaseAndRecordsWhy) {
  publish("2.7.0");
  check_now(*pool);
  struct Case {
    const char* what;
    FakeAnswer answer;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", FakeAnswer{404, "gone"}, "The version feed is not published at that address yet."},
      {"broken", FakeAnswer{503, "busy"}, "The version feed answered 503."},
      {"not json", FakeAnswer{200, "<html>"}, "The version feed was not readable."},
      {"not text", FakeAnswer{200, "\"\xff\xfe\""}, "The version feed was not readable."},
      {"a list", FakeAnswer{200, "[]"}, "The version feed was not readable."},
      {"an http address", FakeAnswer{200, feed_for("2.8.0", "http://x/q.dmg", std::string(64, 'a')).dump()},
       "The version feed pointed at somewhere that is not https."},
      {"a bad checksum", FakeAnswer{200, feed_for("2.8.0", "https://x/q.dmg", "abc").dump()},
       "The version feed carried no usable checksum, so there would be no way to tell a good download from a "
       "substituted one."},
  };
  for (const Case& test : cases) {
    feed.answer(feed_path, test.answer);
    const auto [newer, error] = check_now(*pool);
    EXPECT_FALSE(newer) << test.what;
    EXPECT_EQ(test.message, error) << test.what;
    EXPECT_EQ(test.message, setting("update_last_check_error")) << test.what;
    EXPECT_EQ("2.7.0", available(*pool)->version) << test.what << ": the known release stays";
  }
  feed.stop();
  EXPECT_EQ("Could not reach the Halvora website to check for updates.", check_now(*pool).second);

  db::UnitOfWork unit(*pool);
  settings::set(unit, "update_channel", "nightly");
  EXPECT_EQ("There is no nightly version of Quorva to look for.", check_now(*pool).second);
}

TEST_F(UpdateChecks, ADownloadIsProvedAndNamedFromTheVersion) {
  const std::string body(700000, 'q');
  feed.answer("/files/Quorva-2.7.0.dmg", FakeAnswer{200, body, "application/octet-stream"});
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  const fs::path image = download(release_of("2.7.0", "/files/Quorva-2.7.0.dmg?sig=1", body), std::nullopt,
                                  [&](std::int64_t done, std::int64_t total) { steps.emplace_back(done, total); });
  EXPECT_EQ("Quorva-2.7.0.dmg", image.filename());
  EXPECT_EQ(0u, image.parent_path().filename().string().find("quorva-update-"));
  EXPECT_EQ(body.size(), fs::file_size(image));
  EXPECT_EQ(crypto::sha256_hex(body), digest_of(image));
  ASSERT_EQ(3u, steps.size()) << "blocks of 262 144 bytes";
  EXPECT_EQ((std::pair<std::int64_t, std::int64_t>{262144, 700000}), steps[0]);
  EXPECT_EQ((std::pair<std::int64_t, std::int64_t>{700000, 700000}), steps[2]);
  EXPECT_EQ("application/octet-stream", feed.requests().back().headers.at("Accept"));

  discard_download(image);
  EXPECT_FALSE(fs::exists(image.parent_path())) << "its temporary folder goes with it";

  // In a folder the caller chose, only the image is removed; an address without extension is .dmg.
  feed.answer("/latest", FakeAnswer{200, body, "application/octet-stream"});
  const fs::path chosen = books.path / "downloads";
  const fs::path second = download(release_of("2.7.0+b2", "/latest", body), chosen);
  EXPECT_EQ(chosen / "Quorva-2.7.0+b2.dmg", second);
  std::ofstream(chosen / "keep.txt") << "mine";
  discard_download(second);
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(chosen / "keep.txt"));

  // Directly in the temporary folder, but not one of ours: only the image goes there too.
  const fs::path temporary = books.path / "tmp";
  fs::create_directories(temporary / "mine");
  setenv("TMPDIR", temporary.c_str(), 1);
  const fs::path third = download(release_of("2.7.0", "/latest", body), temporary / "mine");
  discard_download(third);
  unsetenv("TMPDIR");
  EXPECT_FALSE(fs::exists(third));
  EXPECT_TRUE(fs::exists(temporary / "mine"));
}

TEST_F(UpdateChecks, EveryRefusedDownloadLeavesNothingBehind) {
  const std::string body(300000, 'q');
  feed.answer("/q.dmg", FakeAnswer{200, body, "application/octet-stream"});
  feed.answer("/missing.dmg", FakeAnswer{404, "no"});
  const fs::path chosen = books.path / "downloads";
  struct Case {
    const char* what;
    Release release;
    std::string message;
    bool asks;  // whether the feed is asked at all
  };
  Release substituted = release_of("2.7.0", "/q.dmg", body);
  substituted.sha256 = std::string(64, '0');
  const std::vector<Case> cases = {
      {"another file", substituted,
       "The downloaded file is not the one Halvora published, so it has been deleted. Nothing was installed.", true},
      {"an error page", release_of("2.7.0", "/missing.dmg", body),
       "The download did not finish: the server answered 404.", true},
      {"a slash in the version", release_of("../../evil", "/q.dmg", body),
       "The version feed named a download Quorva cannot save safely, so nothing was downloaded.", false},
      {"a space in the version", release_of("2.7 0", "/q.dmg", body),
       "The version feed named a download Quorva cannot save safely, so nothing was downloaded.", false},
      {"a long version", release_of(std::string(30, '9'), "/q.dmg", body),
       "The version feed named a download Quorva cannot save safely, so nothing was downloaded.", false},
  };
  // A temporary folder of this test's own, so nothing another test makes is counted.
  const fs::path temporary = books.path / "tmp";
  fs::create_directories(temporary);
  setenv("TMPDIR", temporary.c_str(), 1);
  for (const Case& test : cases) {
    for (const bool in_chosen : {false, true}) {
      const std::size_t asked_before = feed.requests().size();
      std::string message;
      try {
        download(test.release, in_chosen ? std::optional<fs::path>(chosen) : std::nullopt);
      } catch (const UpdateError& refused) {
        message = refused.what();
      }
      EXPECT_EQ(test.message, message) << test.what;
      EXPECT_EQ(test.asks, feed.requests().size() > asked_before) << test.what;
      EXPECT_TRUE(fs::is_empty(temporary)) << test.what << ": no temporary folder is left";
      EXPECT_TRUE(!fs::exists(chosen) || fs::is_empty(chosen)) << test.what << ": no file is left";
    }
  }
  unsetenv("TMPDIR");
  feed.stop();
  EXPECT_THROW(download(release_of("2.7.0", "/q.dmg", body), chosen), UpdateError);
  EXPECT_TRUE(fs::is_empty(chosen));
}

TEST_F(UpdateChecks, OneInstallationAtATimeAndARefusalEndsItCleanly) {
  const std::string body(300000, 'q');
  feed.answer("/q.dmg", FakeAnswer(200, body, "application/octet-stream"));
  const Release release = release_of("2.7.0", "/q.dmg", body);
  ASSERT_TRUE(begin_installation(release));
  EXPECT_FALSE(begin_installation(release)) << "the running flag is tested and set in one step";
  const InstallProgress started = progress();
  EXPECT_TRUE(started.running);
  EXPECT_EQ("Downloading Quorva 2.7.0", started.stage);
  EXPECT_EQ(300000, started.total);

  const fs::path temporary = books.path / "tmp";
  fs::create_directories(temporary);
  setenv("TMPDIR", temporary.c_str(), 1);
  bool stopped = false;
  run_installation(release, [&] { stopped = true; });
  unsetenv("TMPDIR");
  const InstallProgress ended = progress();
  EXPECT_FALSE(ended.running);
  EXPECT_FALSE(ended.finished);
  EXPECT_EQ("Quorva can only replace itself on macOS.", ended.error) << "downloaded and proved, then refused here";
  EXPECT_EQ(ended.error, ended.stage);
  EXPECT_EQ(300000, ended.done);
  EXPECT_FALSE(stopped) << "a refused installation leaves the server running";
  EXPECT_TRUE(fs::is_empty(temporary)) << "the image and its folder are gone";
  EXPECT_TRUE(begin_installation(release)) << "a new attempt may start";
}

TEST_F(UpdateChecks, TheBackgroundThreadChecksSoonAfterStartAndThenEachInterval) {
  publish("2.7.0");
  setenv("QUORVA_NO_UPDATE_CHECK", "1", 1);
  EXPECT_FALSE(start_background_check(*pool, {}));
  EXPECT_TRUE(feed.requests().empty());
  unsetenv("QUORVA_NO_UPDATE_CHECK");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(start_background_check_with(*pool, {}, std::chrono::milliseconds(1000), std::chrono::milliseconds(300)));
  EXPECT_FALSE(start_background_check(*pool, {})) << "one per process";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(feed.requests().empty()) << "the first round waits";
  while (feed.requests().size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop_background_check();
  EXPECT_GE(feed.requests().size(), 2u) << "two rounds";
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1300));
  EXPECT_EQ("2.7.0", known(*pool)->version);
  const std::size_t asked = feed.requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(asked, feed.requests().size()) << "stopped";

  db::UnitOfWork unit(*pool);
  EXPECT_TRUE(settings::get_bool(unit, "update_check"));
}

TEST_F(UpdateChecks, TheBackgroundThreadSkipsRoundsWhileChecksAreOffAndStopsAtOnce) {
  publish("2.7.0");
  {
    db::UnitOfWork unit(*pool);
    settings::set(unit, "update_check", "false");
  }
  unsetenv("QUORVA_NO_UPDATE_CHECK");
  ASSERT_TRUE(start_background_check_with(*pool, {}, std::chrono::milliseconds(50), std::chrono::hours(24)));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(feed.requests().empty());
  const auto stopping = std::chrono::steady_clock::now();
  stop_background_check();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5)) << "the day's wait is cut short";
}

}  // namespace

}  // namespace quorva::updates
