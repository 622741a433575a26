// Reading the release feed and the stored record: the refusals in the order the user is told,
// versions, the texts the sidebar and the screen show, and a record that always fits a setting.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/practice/updates/updates.hpp"

namespace quorva::updates {

namespace {

using nlohmann::json;

const std::string digest(64, 'a');

json good_feed() {
  return json{{"version", "2.7.0"},
              {"release_notes", "Faster reports.  Fixes\nthe GST box 9 rounding."},
              {"release_date", "2026-11-02"},
              {"macos_apple_silicon_url", "https://halvora.example/Quorva-2.7.0.dmg"},
              {"linux_x64_url", "https://halvora.example/quorva-2.7.0-linux-x64.tar.gz"},
              {"windows_x64_url", "https://halvora.example/Quorva-2.7.0.msi"},
              {"sha256",
               {{"macos_apple_silicon_url", digest},
                {"linux_x64_url", std::string(64, 'b')},
                {"windows_x64_url", std::string(64, 'c')}}},
              {"size_bytes", 36700160},
              {"minimum_system", "macOS 13"},
              {"linux_x64_size_bytes", 1048576},
              {"linux_x64_minimum_system", "Debian 12"}};
}

std::string refusal(const json& feed, Platform platform = Platform::macos) {
  try {
    release_from(feed, "official", platform);
  } catch (const UpdateError& refused) {
    return refused.what();
  }
  return "accepted";
}

TEST(UpdateFeed, EachPlatformReadsItsOwnMembers) {
  const Release mac = release_from(good_feed(), "beta", Platform::macos);
  EXPECT_EQ("2.7.0", mac.version);
  EXPECT_EQ("beta", mac.channel) << "the channel asked for when the feed names none";
  EXPECT_EQ("https://halvora.example/Quorva-2.7.0.dmg", mac.url);
  EXPECT_EQ(digest, mac.sha256);
  EXPECT_EQ(36700160, mac.size_bytes);
  EXPECT_EQ("macOS 13", mac.minimum_system);
  EXPECT_EQ("2026-11-02", mac.released);

  const Release linux = release_from(good_feed(), "official", Platform::linux_x64);
  EXPECT_EQ("https://halvora.example/quorva-2.7.0-linux-x64.tar.gz", linux.url);
  EXPECT_EQ(std::string(64, 'b'), linux.sha256);
  EXPECT_EQ(1048576, linux.size_bytes);
  EXPECT_EQ("Debian 12", linux.minimum_system);

  const Release windows = release_from(good_feed(), "official", Platform::windows);
  EXPECT_EQ(std::string(64, 'c'), windows.sha256);
  EXPECT_EQ(0, windows.size_bytes) << "the macOS size is not the Windows one";

  json named = good_feed();
  named["channel"] = "beta";
  EXPECT_EQ("beta", release_from(named, "official", Platform::macos).channel);
  named["sha256"]["macos_apple_silicon_url"] = "  " + std::string(64, 'F') + " ";
  EXPECT_EQ(std::string(64, 'f'), release_from(named, "official", Platform::macos).sha256)
      << "an upper-case checksum is trimmed and lower-cased";
}

TEST(UpdateFeed, RefusalsComeInTheirOrder) {
  const std::string no_checksum =
      "The version feed carried no usable checksum, so there would be no way to tell a good download from a "
      "substituted one.";
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    Platform platform;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no version, no address either", [](json& f) { f.erase("version"), f.erase("macos_apple_silicon_url"); },
       Platform::macos, "The version feed did not say which version it describes."},
      {"a blank version", [](json& f) { f["version"] = "   "; }, Platform::macos,
       "The version feed did not say which version it describes."},
      {"no macOS address", [](json& f) { f.erase("macos_apple_silicon_url"); }, Platform::macos,
       "The version feed has no macOS download."},
      {"no Linux address", [](json& f) { f.erase("linux_x64_url"); }, Platform::linux_x64,
       "The version feed has no Linux download."},
      {"an http address", [](json& f) { f["linux_x64_url"] = "http://halvora.example/q.tar.gz"; }, Platform::linux_x64,
       "The version feed pointed at somewhere that is not https."},
      {"63 hex digits", [](json& f) { f["sha256"]["macos_apple_silicon_url"] = std::string(63, 'a'); }, Platform::macos,
       no_checksum},
      {"not hex", [](json& f) { f["sha256"]["macos_apple_silicon_url"] = std::string(63, 'a') + "g"; }, Platform::macos,
       no_checksum},
      {"sha256 not an object", [](json& f) { f["sha256"] = std::string(64, 'a'); }, Platform::macos, no_checksum},
      {"the checksum under another name", [](json& f) { f["sha256"].erase("linux_x64_url"); }, Platform::linux_x64,
       no_checksum},
      {"a negative size", [](json& f) { f["size_bytes"] = -1; }, Platform::macos,
       "The version feed carried an invalid download size."},
      {"a fractional size", [](json& f) { f["size_bytes"] = 1.5; }, Platform::macos,
       "The version feed carried an invalid download size."},
      {"a size in words", [](json& f) { f["size_bytes"] = "big"; }, Platform::macos,
       "The version feed carried an invalid download size."},
      {"another system", [](json&) {}, Platform::other, "There is no Quorva download for "},
  };
  for (const Case& test : cases) {
    json feed = good_feed();
    test.change(feed);
    EXPECT_EQ(0u, refusal(feed, test.platform).find(test.message)) << test.what << ": " << refusal(feed, test.platform);
  }
  json empty_size = good_feed();
  empty_size["size_bytes"] = "";
  EXPECT_EQ(0, release_from(empty_size, "official", Platform::macos).size_bytes) << "an empty size counts as 0";
  EXPECT_EQ("The version feed was not readable.", refusal(json::array({1, 2})));
}

TEST(UpdateFeed, FeedAddressesFollowTheBaseAndTheChannel) {
  setenv("QUORVA_UPDATE_FEED_URL", "https://127.0.0.1:4443/", 1);
  EXPECT_EQ("https://127.0.0.1:4443/quorva-version.json", feed_url("official", Platform::macos));
  EXPECT_EQ("https://127.0.0.1:4443/quorva-beta.json", feed_url("beta", Platform::linux_x64));
  EXPECT_EQ("https://127.0.0.1:4443/quorva-windows-beta.json", feed_url("official", Platform::windows));
  EXPECT_EQ(std::nullopt, feed_url("nightly", Platform::macos));
  EXPECT_EQ("https://127.0.0.1:4443/quorva/", product_page());
  setenv("QUORVA_UPDATE_FEED_URL", "  ", 1);
  EXPECT_EQ("https://halvora.example/quorva-version.json", feed_url("official", Platform::macos))
      << "a blank value is the maker's site";
  unsetenv("QUORVA_UPDATE_FEED_URL");
}

TEST(UpdateVersions, PartsAndComparison) {
  EXPECT_EQ((std::vector<std::uint64_t>{2, 6, 7}), version_parts("2.6.7-beta1"));
  EXPECT_EQ((std::vector<std::uint64_t>{0}), version_parts("next"));
  EXPECT_EQ((std::vector<std::uint64_t>{10, 2}), version_parts("v10.2"));
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  for (const Case& test : std::vector<Case>{{"2.10.0", "2.9.9", true},
                                            {"2.9.9", "2.10.0", false},
                                            {"2.6.7-beta1", "2.6.7", false},
                                            {"2.6.0", "2.6", true},
                                            {"2.6", "2.6.0", false},
                                            {"2.6.8", "2.6.7", true},
                                            {"2.6.7", "2.6.7", false},
                                            {"3", "2.99.99", true},
                                            {"99999999999999999999999.0", "2.6.7", true}}) {
    EXPECT_EQ(test.newer, is_newer(test.candidate, test.current)) << test.candidate << " against " << test.current;
  }
  EXPECT_FALSE(is_newer("2.6.7")) << "the server's own version";
}

TEST(UpdateTexts, SizeLabelAndSummary) {
  EXPECT_EQ("", size_label(0));
  EXPECT_EQ("35 MB", size_label(36700160));
  EXPECT_EQ("1 MB", size_label(786432)) << "0.75 MB rounds to 1";
  EXPECT_EQ("Faster reports.", summary("Faster reports.  Fixes\nthe GST box 9 rounding."));
  EXPECT_EQ("Is it 2.7?Yes!", summary("  Is\tit 2.7?Yes! More."))
      << "a mark ends the sentence only where white space follows it";
  EXPECT_EQ("v2.7 is out", summary("v2.7 is out"));
  const std::string long_sentence = std::string(199, 'a') + ".";
  EXPECT_EQ(std::string(157, 'a') + "...", summary(long_sentence + " Second."));
  EXPECT_EQ(std::string(160, 'x'), summary(std::string(160, 'x'))) << "160 characters stay whole";
  EXPECT_EQ(std::string(157, 'x') + "...", summary(std::string(200, 'x'))) << "no sentence end at all";
  EXPECT_EQ("Ā" + std::string(156, 'x') + "...", summary("Ā" + std::string(199, 'x'))) << "counted in characters";
}

TEST(UpdateRecord, StoredRecordRoundTripsAndACutOneCountsAsNone) {
  Release release = release_from(good_feed(), "official", Platform::macos);
  const std::string record = stored_record(release, 2000);
  EXPECT_EQ(0u, record.find(R"({"version":"2.7.0","channel":"official","notes":)")) << record;
  EXPECT_NE(std::string::npos,
            record.find(R"("size_bytes":36700160,"released":"2026-11-02","minimum_system":"macOS 13"})"));
  const std::optional<Release> back = read_stored(record);
  ASSERT_TRUE(back);
  EXPECT_EQ(release.notes, back->notes);
  EXPECT_EQ(release.sha256, back->sha256);
  EXPECT_EQ(36700160, back->size_bytes);

  EXPECT_EQ(std::nullopt, read_stored(record.substr(0, record.size() - 1))) << "cut off";
  EXPECT_EQ(std::nullopt, read_stored(""));
  EXPECT_EQ(std::nullopt, read_stored("[1]"));
  EXPECT_EQ(std::nullopt, read_stored(R"({"version":"2.7.0","url":"https://x"})")) << "no checksum";
  const std::optional<Release> bare = read_stored(R"({"version":"2.7.0","url":"https://x","sha256":"ab"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ("official", bare->channel);
  EXPECT_EQ(0, bare->size_bytes);
}

TEST(UpdateRecord, LongNotesAreShortenedSoTheRecordStaysWholeJson) {
  Release release = release_from(good_feed(), "official", Platform::macos);
  // Quotes and accents: the record's length is not the notes' length.
  release.notes = "First \"sentence\" here. ";
  for (int i = 0; i < 400; ++i) release.notes += "Ngā mihi \"nui\". ";
  const std::string record = stored_record(release, 2000);
  std::size_t characters = 0;
  for (unsigned char byte : record) characters += (byte & 0xC0) != 0x80;
  EXPECT_LE(characters, 2000u);
  EXPECT_GT(characters, 1900u) << "the notes are shortened, not dropped";
  const std::optional<Release> back = read_stored(record);
  ASSERT_TRUE(back) << record;
  EXPECT_EQ("First \"sentence\" here.", summary(back->notes));
  EXPECT_EQ("...", back->notes.substr(back->notes.size() - 3));
  EXPECT_EQ(release.sha256, back->sha256);

  release.url = "https://halvora.example/" + std::string(2000, 'u');
  EXPECT_EQ("", stored_record(release, 2000)) << "a record that cannot fit is not stored at all";
}

}  // namespace

}  // namespace quorva::updates
