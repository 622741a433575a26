// Where the books live, and the lock that keeps one server per data folder.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "core/data_lock.hpp"
#include "core/paths.hpp"
#include "temp_folder.hpp"

namespace quorva {
namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Locations, FollowTheEnvironment) {
  ScopedEnvironment environment;
  environment.set("HOME", "/home/kiri");
  environment.set("QUORVA_DATA_DIR", "~/books");
  environment.set("QUORVA_DATABASE_URL", nullptr);
  Locations where = Locations::from_environment();
  EXPECT_EQ("/home/kiri/books", where.data_dir.string());
  EXPECT_EQ("/home/kiri/books/backups", where.backup_dir.string());
  EXPECT_EQ("sqlite:////home/kiri/books/quorva.db", where.database_location);
  EXPECT_EQ("/home/kiri/books/quorva.db", where.database_file->string());
  EXPECT_EQ("/home/kiri/.quorva", where.support_dir.string());

  environment.set("QUORVA_DATA_DIR", "   ");  // blank counts as unset: a development run uses ./data
  Locations fallback = Locations::from_environment();
  ASSERT_TRUE(fallback.development_run);
  EXPECT_EQ(std::filesystem::path(QUORVA_SOURCE_ROOT) / "data", fallback.data_dir);

  environment.set("QUORVA_DATABASE_URL", "sqlite:///:memory:");
  EXPECT_FALSE(Locations::from_environment().database_file.has_value());
  EXPECT_FALSE(database_file_of("sqlite:///file:books?mode=ro").has_value());
  EXPECT_FALSE(database_file_of("postgresql://x/y").has_value());
}

TEST(DataLock, IsTakenOncePerProcessAndRefusedToOthers) {
  testing::TempFolder folder;
  ASSERT_TRUE(data_lock::acquire(folder.path));
  EXPECT_TRUE(data_lock::acquire(folder.path)) << "taking it again in the same process succeeds";

  pid_t child = ::fork();
  if (child == 0) {
    // A second process: the lock must be refused. (The child inherits the
    // descriptor; flock locks belong to the open file, so open it anew.)
    int descriptor = ::open((folder.path / ".quorva.lock").c_str(), O_WRONLY | O_APPEND);
    int refused = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));

  data_lock::release();
  data_lock::release();  // harmless
  EXPECT_FALSE(data_lock::held());
  EXPECT_TRUE(std::filesystem::exists(folder.path / ".quorva.lock")) << "the lock file stays";
}

}  // namespace
}  // namespace quorva
