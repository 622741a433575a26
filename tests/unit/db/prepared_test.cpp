// Statements kept prepared per pooled connection: reused by later units on that connection,
// clean for every use, and a second use of the same text while the first is open gets its own.

#include <gtest/gtest.h>

#include "db/connection_pool.hpp"
#include "db/prepared.hpp"
#include "db/unit_of_work.hpp"
#include "temp_folder.hpp"

namespace quorva::db {
namespace {

class PreparedStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    UnitOfWork unit(pool);
    unit.execute("CREATE TABLE pairs (a INTEGER, b INTEGER)");
    unit.execute("INSERT INTO pairs VALUES (1, 10), (2, 20), (3, 30)");
    unit.commit();
  }

  testing::TempFolder folder;
  ConnectionPool pool{"sqlite:///" + (folder.path / "books.db").string(), /*keep_idle=*/1};
};

TEST_F(PreparedStatement, IsPreparedOncePerConnectionAndFollowsSchemaChanges) {
  const std::string insert = "INSERT INTO pairs (a, b) VALUES (?, ?)";
  const SQLite::Statement* first = nullptr;
  {
    UnitOfWork unit(pool);
    Prepared statement(unit, insert);
    first = &*statement;
  }
  {
    // The one idle connection comes back, and with it the statement.
    UnitOfWork unit(pool);
    unit.execute("CREATE TABLE seen (a INTEGER)");
    unit.execute("CREATE TRIGGER pairs_seen AFTER INSERT ON pairs BEGIN INSERT INTO seen VALUES (NEW.a); END");
    Prepared statement(unit, insert);
    EXPECT_EQ(first, &*statement);
    statement->bind(1, 4);
    statement->bind(2, 40);
    statement->exec();
    // Prepared before the trigger existed, it runs the trigger all the same.
    EXPECT_EQ(1, unit.connection().execAndGet("SELECT COUNT(*) FROM seen WHERE a = 4").getInt());
  }
}

TEST_F(PreparedStatement, EachUseStartsWithNoRowsReadAndNoValuesBound) {
  UnitOfWork unit(pool);
  const std::string sql = "SELECT a FROM pairs WHERE a >= ? OR b = ? ORDER BY a";
  {
    Prepared statement(unit, sql);
    statement->bind(1, 2);
    statement->bind(2, 10);
    ASSERT_TRUE(statement->executeStep());
    EXPECT_EQ(1, statement->getColumn(0).getInt());  // left part-way through its rows
  }
  {
    Prepared statement(unit, sql);
    statement->bind(1, 3);  // the second value is not bound this time: NULL, matching nothing
    ASSERT_TRUE(statement->executeStep());
    EXPECT_EQ(3, statement->getColumn(0).getInt());
    EXPECT_FALSE(statement->executeStep());
  }
  {
    // A use that failed leaves the statement usable.
    const std::string insert = "INSERT INTO pairs (a, b) VALUES (?, ?)";
    unit.execute("CREATE UNIQUE INDEX pairs_a ON pairs (a)");
    {
      Prepared statement(unit, insert);
      statement->bind(1, 1);
      statement->bind(2, 99);
      EXPECT_THROW(statement->exec(), SQLite::Exception);
    }
    Prepared statement(unit, insert);
    statement->bind(1, 5);
    statement->bind(2, 50);
    EXPECT_EQ(1, statement->exec());
  }
}

TEST_F(PreparedStatement, ASecondUseWhileTheFirstIsOpenGetsAStatementOfItsOwn) {
  UnitOfWork unit(pool);
  const std::string sql = "SELECT a FROM pairs WHERE a > ? ORDER BY a";
  Prepared outer(unit, sql);
  outer->bind(1, 0);
  ASSERT_TRUE(outer->executeStep());
  {
    Prepared inner(unit, sql);
    EXPECT_NE(&*outer, &*inner);
    inner->bind(1, 2);
    ASSERT_TRUE(inner->executeStep());
    EXPECT_EQ(3, inner->getColumn(0).getInt());
  }
  // The outer read goes on where it was.
  ASSERT_TRUE(outer->executeStep());
  EXPECT_EQ(2, outer->getColumn(0).getInt());
}

}  // namespace
}  // namespace quorva::db
