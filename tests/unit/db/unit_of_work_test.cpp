// Units of work that write: they begin as writers, so a read before the write cannot be refused
// SQLite's lock, and they give that lock back when they stop writing.

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "db/connection_pool.hpp"
#include "db/unit_of_work.hpp"
#include "temp_folder.hpp"

namespace quorva::db {
namespace {

class UnitOfWorkWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    UnitOfWork unit(pool);
    unit.execute("CREATE TABLE rows (n INTEGER)");
    unit.commit();
  }

  long long rows() {
    UnitOfWork unit(pool);
    return unit.connection().execAndGet("SELECT COUNT(*) FROM rows").getInt64();
  }

  // Whether a connection of its own could take SQLite's write lock at once.
  bool write_lock_is_free() {
    SQLite::Database other(database.string(), SQLite::OPEN_READWRITE);
    try {
      other.exec("BEGIN IMMEDIATE");
      other.exec("ROLLBACK");
      return true;
    } catch (const SQLite::Exception&) {
      return false;
    }
  }

  testing::TempFolder folder;
  std::filesystem::path database = folder.path / "books.db";
  ConnectionPool pool{"sqlite:///" + database.string()};
};

TEST_F(UnitOfWorkWriting, AUnitThatReadBeforeAnotherWriterCommittedStillWrites) {
  UnitOfWork slow(pool);
  EXPECT_EQ(0, slow.connection().execAndGet("SELECT COUNT(*) FROM rows").getInt64());
  {
    UnitOfWork quick(pool);
    quick.begin_writing();
    quick.execute("INSERT INTO rows VALUES (1)");
    quick.commit();
    quick.end_writing();
  }
  // A deferred transaction that has read cannot take the write lock now: its snapshot is stale.
  slow.begin_writing();
  slow.execute("INSERT INTO rows VALUES (2)");
  slow.commit();
  slow.end_writing();
  EXPECT_EQ(2, rows());
}

TEST_F(UnitOfWorkWriting, AWriterHoldsTheLockFromItsStartUntilItStops) {
  UnitOfWork writer(pool);
  writer.begin_writing();
  EXPECT_FALSE(write_lock_is_free());
  EXPECT_FALSE(writer.has_pending_writes()) << "nothing written yet: readers elsewhere see the same books";
  writer.execute("INSERT INTO rows VALUES (1)");
  EXPECT_TRUE(writer.has_pending_writes());
  writer.commit();
  EXPECT_TRUE(write_lock_is_free()) << "between transactions nothing is held";
  writer.execute("INSERT INTO rows VALUES (2)");  // still a writer: this begins IMMEDIATE again
  EXPECT_FALSE(write_lock_is_free());
  writer.rollback();

  writer.connection().execAndGet("SELECT COUNT(*) FROM rows");
  writer.end_writing();
  EXPECT_TRUE(write_lock_is_free()) << "a writer that stops with nothing written lets go of the lock";
  EXPECT_EQ(1, rows());
}

}  // namespace
}  // namespace quorva::db
