// The key file: owner-only from its first byte, its layout, the cache, refusals that store
// nothing, and a link in its place never followed.

#include "services/ai/key_store/key_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "../temp_folder.hpp"
#include "services/ai/key_store/private_file.hpp"

namespace quorva::key_store {

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

mode_t mode_of(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Runs `body` with the given umask, restoring the old one after.
template <typename Body>
void with_umask(mode_t mask, Body&& body) {
  const mode_t old = ::umask(mask);
  body();
  ::umask(old);
}

TEST(KeyStore, TheFileIsOwnerOnlyFromItsFirstByte) {
  testing::TempFolder folder;
  const fs::path target = folder.path / "secrets.json";
  std::vector<std::pair<mode_t, std::uintmax_t>> seen;
  with_umask(0, [&] {
    EXPECT_TRUE(replace_private_file(target, "{}\n", [&](const fs::path& made) {
      EXPECT_EQ(target.parent_path(), made.parent_path());
      EXPECT_NE(target, made);
      seen.emplace_back(mode_of(made), fs::file_size(made));
    }));
  });
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(0600u, seen[0].first) << "owner-only the moment it exists";
  EXPECT_EQ(0u, seen[0].second) << "before the first byte";
  EXPECT_EQ(0600u, mode_of(target));
  EXPECT_EQ("{}\n", read_text(target));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{})) << "no file left over";

  // The store writes through it, into a support folder it makes owner-only.
  with_umask(0, [&] {
    KeyStore store(folder.path / "support");
    store.set_api_keys("OpenAI", {"sk-one"});
    EXPECT_EQ(0600u, mode_of(store.file()));
    EXPECT_EQ(0700u, mode_of(folder.path / "support"));
    EXPECT_EQ("Protected file", store.status().backend);
    EXPECT_EQ((folder.path / "support" / "secrets.json").string(), store.status().location);
  });
}

TEST(KeyStore, ALinkInThePlaceOfTheFileIsReplacedNotFollowed) {
  testing::TempFolder folder;
  const fs::path elsewhere = folder.path / "someone-elses.txt";
  std::ofstream(elsewhere) << R"({"provider:openai": "theirs"})";
  fs::create_symlink(elsewhere, folder.path / "secrets.json");
  KeyStore store(folder.path);
  EXPECT_EQ("", store.get_secret("provider:openai")) << "a link is not read";
  store.set_secret("provider:openai", "[\"sk-x\"]");
  EXPECT_EQ(R"({"provider:openai": "theirs"})", read_text(elsewhere));
  EXPECT_FALSE(fs::is_symlink(folder.path / "secrets.json"));
  EXPECT_EQ(0600u, mode_of(folder.path / "secrets.json"));
}

TEST(KeyStore, StoresReadsAndForgetsKeys) {
  testing::TempFolder folder;
  {
    KeyStore store(folder.path);
    EXPECT_TRUE(store.get_api_keys("Google Gemini").empty());
    EXPECT_FALSE(store.set_api_keys("Google Gemini", {" AIza-one ", "", "  ", "AIza-two"}));
    store.set_secret("plain", "just text");
    EXPECT_EQ("provider:google_gemini", entry_name("Google Gemini"));
  }
  EXPECT_EQ(
      "{\n  \"provider:google_gemini\": \"[\\\"AIza-one\\\",\\\"AIza-two\\\"]\",\n  \"plain\": \"just text\"\n}\n",
      read_text(folder.path / "secrets.json"));

  KeyStore again(folder.path);
  EXPECT_EQ((std::vector<std::string>{"AIza-one", "AIza-two"}), again.get_api_keys("Google Gemini"));
  // Read once: a change on disk after the first read is not seen by this process.
  std::ofstream(folder.path / "secrets.json", std::ios::trunc)
      << R"({"provider:openai": " sk-plain-text-key ", "provider:groq": "[\" \", 5, \"gsk_1\"]"})";
  EXPECT_TRUE(again.get_api_keys("OpenAI").empty());
  KeyStore fresh(folder.path);
  EXPECT_EQ((std::vector<std::string>{"sk-plain-text-key"}), fresh.get_api_keys("OpenAI")) << "plain text is one key";
  EXPECT_EQ((std::vector<std::string>{"gsk_1"}), fresh.get_api_keys("Groq"));

  fresh.set_api_keys("Groq", {" ", ""});
  EXPECT_TRUE(fresh.get_api_keys("Groq").empty());
  EXPECT_EQ(std::string::npos, read_text(folder.path / "secrets.json").find("groq"))
      << "an empty list removes the entry";
  fresh.delete_secret("provider:openai");
  EXPECT_EQ("{}\n", read_text(folder.path / "secrets.json"));

  for (const std::string& broken : {std::string("[1, 2]"), std::string("{not json"), std::string("\"text\"")}) {
    std::ofstream(folder.path / "secrets.json", std::ios::trunc) << broken;
    EXPECT_EQ("", KeyStore(folder.path).get_secret("provider:openai")) << broken;
  }
}

TEST(KeyStore, ABadKeyIsRefusedWithNothingSaved) {
  testing::TempFolder folder;
  KeyStore store(folder.path);
  try {
    save_api_keys(store, "OpenAI", {"sk-0123456789abcdefghijkl", "sk-short"});
    FAIL() << "refused";
  } catch (const KeyRefused& refusal) {
    EXPECT_STREQ(
        "That OpenAI key is only 8 characters. Keys from OpenAI are longer - the paste may have been cut short. "
        "Nothing was saved.",
        refusal.what());
  }
  EXPECT_FALSE(fs::exists(store.file()));
  EXPECT_TRUE(store.get_api_keys("OpenAI").empty());

  save_api_keys(store, "OpenAI", {"sk-0123456789abcdefghijkl", " "});
  const std::string before = read_text(store.file());
  EXPECT_THROW(save_api_keys(store, "OpenAI", {"not-a-key-at-all-really"}), KeyRefused);
  EXPECT_EQ(before, read_text(store.file()));
  EXPECT_EQ((std::vector<std::string>{"sk-0123456789abcdefghijkl"}), KeyStore(folder.path).get_api_keys("OpenAI"));
}

}  // namespace

}  // namespace quorva::key_store
