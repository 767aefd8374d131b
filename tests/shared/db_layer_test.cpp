/*
 * Tests the database layer over SQLite. DbConnection creates or opens a database file and runs
 * single statements. DbQuery holds statement lines and named parameters, and opens them into an
 * in-memory result that is walked as a cursor and can carry calculated fields. Before each test
 * the fixture builds a fresh file holding table t, with char(5), char(3) and integer columns. The
 * tests pin the rules the layer adds on top of SQLite: fixed-width text padded and bounded in
 * characters, trailing blanks ignored, integer columns typed and TOP honoured. They also cover
 * statement reuse, transactions and a reader in a second process.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/db_error.h"
#include "db/query.h"
#include "db/statement.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

class DbLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // createDatabaseFile throws for a file that already exists, so each test relies on its own
    // temporary directory.
    createDatabaseFile(file_);
    connection_.open(file_);
    connection_.execute("Create TABLE t (k char(5), v char(3), n integer)");
  }

  // Opens the statement as a query and reads one field as text from the first row until eof.
  // Padding of fixed-width columns therefore shows in the returned values.
  std::vector<std::string> column(const std::string& statement, const std::string& field) {
    DbQuery query(connection_);
    query.addSqlLine(statement);
    query.open();
    std::vector<std::string> values;
    for (; !query.eof(); query.next()) values.push_back(query.fieldAsText(field));
    return values;
  }

  testing::TempDir dir_;
  // Members are initialized in declaration order, so this path can only be built because it is
  // declared after dir_.
  std::filesystem::path file_ = dir_ / "test.xxx";
  DbConnection connection_;
};

// 'in' comes back padded to three characters and 'TCP' to five. 'inout' (5 > 3) and 'TOOLONG' (7 >
// 5) fail the width check and throw DbError, leaving only the first row.
TEST_F(DbLayer, FixedWidthTextIsPaddedAndLongerTextIsRejected) {
  connection_.execute("Insert into t Values('TCP','in',1)");
  EXPECT_THROW(connection_.execute("Insert into t Values('TCP','inout',1)"), DbError);
  EXPECT_THROW(connection_.execute("Insert into t Values('TOOLONG','in',1)"), DbError);
  EXPECT_EQ(column("Select k, v from t", "k"), std::vector<std::string>{"TCP  "});
  EXPECT_EQ(column("Select k, v from t", "v"), std::vector<std::string>{"in "});
}

TEST_F(DbLayer, EachRowIsHandedOnAsStoredWithItsParametersBound) {
  connection_.execute("Insert into t Values('TCP','in',1)");
  connection_.execute("Insert into t Values('UDP','in',2)");
  connection_.execute("Insert into t Values('ICMP','out',3)");
  DbQuery query(connection_);
  query.setSql({"Select k, n from t", "where v = :Dir", "order by n"});
  // Parameter names match without regard to case, since ":Dir" is bound through ":dir". The
  // trailing blanks in "in  " do not stop the value from matching the stored 'in'.
  query.setParameter(":dir", std::string("in  "));
  std::vector<std::pair<std::string, std::int64_t>> rows;
  // The callback gets the raw statement for each row. Its column text carries no padding, unlike
  // fieldAsText.
  query.forEachRow([&](sqlite3_stmt* row) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)), sqlite3_column_int64(row, 1));
  });
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int64_t>>{{"TCP", 1}, {"UDP", 2}}));
  // forEachRow leaves the query closed once the rows are done. An unbound parameter makes it throw
  // DbError.
  EXPECT_FALSE(query.isOpen());
  query.setSql({"Select k from t where v = :missing"});
  EXPECT_THROW(query.forEachRow([](sqlite3_stmt*) {}), DbError);
}

// Width is counted in characters for valid UTF-8 and in bytes otherwise. Five three-byte
// characters (15 bytes) fit char(5) and six do not; five bytes that are not UTF-8 fit and six do
// not.
TEST_F(DbLayer, WidthsCountCharactersOfUtf8TextAndBytesOfOtherText) {
  struct Case {
    std::string key;
    bool fits;
  };
  const std::string chinese = "\xE4\xB8\xAD";  // one character, three bytes
  const Case cases[] = {
      {chinese + chinese + chinese + chinese + chinese, true},
      {chinese + chinese + chinese + chinese + chinese + chinese, false},
      {"\xFF\xFE\xFD\xFC\xFB", true},
      {"\xFF\xFE\xFD\xFC\xFB\xFA", false},
      {"ab" + chinese.substr(0, 2) + "cd", false},  // a cut character: six bytes, not UTF-8
      {"\xC0\xAF" "abcd", false},                   // an overlong form is no UTF-8 either
  };
  // One prepared statement serves every case. sqlite3_reset after each step lets the next bind and
  // step run, even after a step that failed the check.
  const PreparedStatement insert = prepareSingleStatement(connection_.handle(), "Insert into t Values(?, 'in', 1)");
  for (const Case& c : cases) {
    bindValue(connection_.handle(), insert.get(), 1, c.key);
    EXPECT_EQ(sqlite3_step(insert.get()) == SQLITE_DONE, c.fits) << c.key;
    sqlite3_reset(insert.get());
  }
  // Padded to five characters, not five bytes.
  connection_.execute("Insert into t Values('" + chinese + "','in',1)");
  // Padding counts characters: one three-byte character gets four blanks to reach width 5, giving
  // 3 + 4 = 7 bytes.
  EXPECT_EQ(column("Select k from t where k = '" + chinese + "'", "k"), std::vector<std::string>{chinese + "    "});
}

// Forty three-byte characters are 120 bytes, yet they fit char(100) because the width counts
// characters.
TEST(HostNameDatabase, AHostNameOfFortyChineseCharactersFits) {
  testing::TempDir dir;
  createDatabaseFile(dir / "dnsname.xxx");
  DbConnection connection(dir / "dnsname.xxx");
  connection.execute("Create TABLE dnsdbtbl (srcip char(16), dhostname char(100))");
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\xE4\xB8\xAD";
  EXPECT_NO_THROW(connection.execute("Insert into dnsdbtbl Values('10.1.1.1','" + name + "')"));
}

TEST_F(DbLayer, TrailingBlanksAreNotSignificantInComparisonAndGrouping) {
  connection_.execute("Insert into t Values('TCP','in',1)");
  connection_.execute("Insert into t Values('TCP  ','in',2)");
  connection_.execute("Insert into t Values('UDP','in',4)");
  // 'TCP' and 'TCP  ' compare equal to 'TCP ', so the sum is 1 + 2 = 3. group by also merges them
  // into one group, which sorts before UDP's 4.
  EXPECT_EQ(column("Select sum(n) as s from t where k='TCP '", "s"), std::vector<std::string>{"3"});
  EXPECT_EQ(column("Select k, sum(n) as s from t group by k order by k", "s"), (std::vector<std::string>{"3", "4"}));

  DbQuery query(connection_);
  query.addSqlLine("Select sum(n) as s from t where k = :k");
  // The parameter is named without its colon and in another letter case, and it still binds to :k.
  query.setParameter("K", std::string("TCP    "));
  query.open();
  EXPECT_EQ(query.fieldAsInteger("s"), 3);
}

TEST_F(DbLayer, IntegerColumnTakesNumbersOnly) {
  // The text '60' is stored as the number 60. '6O' (letter O) and '0x10' stay text and fail the
  // integer type check.
  connection_.execute("Insert into t Values('a','in','60')");
  EXPECT_THROW(connection_.execute("Insert into t Values('b','in','6O')"), DbError);
  EXPECT_THROW(connection_.execute("Insert into t Values('c','in','0x10')"), DbError);
  EXPECT_EQ(column("Select n from t", "n"), std::vector<std::string>{"60"});
}

TEST_F(DbLayer, SumsAre64BitAndOverflowIsAnError) {
  connection_.execute("Insert into t Values('a','in',2147483647)");
  connection_.execute("Insert into t Values('a','in',2147483647)");
  // Two copies of 2147483647 sum to 4294967294, which is beyond 32 bits. Adding
  // 9223372036854775807 overflows SQLite's integer sum(), which surfaces as DbError.
  EXPECT_EQ(column("Select sum(n) as s from t", "s"), std::vector<std::string>{"4294967294"});
  connection_.execute("Insert into t Values('b','in',9223372036854775807)");
  EXPECT_THROW(column("Select sum(n) as s from t", "s"), DbError);
}

TEST_F(DbLayer, TopReturnsAtMostNRowsInTheStatementsOrder) {
  // Keys k1 to k30 hold n = 1 to 30, each key in its own group.
  for (int i = 1; i <= 30; ++i) connection_.execute("Insert into t Values('k" + std::to_string(i) + "','in'," + std::to_string(i) + ")");
  const auto top = column("Select top 20 sum(n) as s, k from t\n group by k\n order by sum(n) desc", "s");
  ASSERT_EQ(top.size(), 20u);
  // Descending by sum, the first row is 30 and the twentieth is 30 - 19 = 11.
  EXPECT_EQ(top.front(), "30");
  EXPECT_EQ(top.back(), "11");
  // Only n = 29 and 30 pass the filter, so TOP 20 returns just two rows.
  EXPECT_EQ(column("Select top 20 k from t where n > 28", "k").size(), 2u);
}

TEST_F(DbLayer, ASecondStatementIsRefusedAndNeverRuns) {
  const char* smuggled[] = {
      "Insert into t Values('a','in',1); Drop table t",
      "Insert into t Values('a','in',1);Insert into t Values('b','in',2)",
      "Select k from t; Drop table t",
  };
  // A second statement makes the whole text refused, so even the leading insert never runs and the
  // table stays empty.
  for (const char* statement : smuggled) {
    SCOPED_TRACE(statement);
    EXPECT_THROW(connection_.execute(statement), DbError);
  }
  EXPECT_TRUE(column("Select k from t", "k").empty());
  connection_.execute("Insert into t Values('a','in',1);  ");  // a trailing separator alone is fine
  EXPECT_EQ(column("Select k from t", "k").size(), 1u);
}

TEST_F(DbLayer, AReusedStatementIsPreparedOnceAndComesBackResetAndUnboundEvenAfterAnError) {
  const std::string insert = "Insert into t Values(?, 'in', ?)";
  sqlite3_stmt* first = nullptr;
  {
    // reused hands out a statement cached per connection by its text. Leaving the scope resets it
    // and clears its bindings.
    const ReusedStatement statement = connection_.reused(insert);
    first = statement.get();
    bindValue(connection_.handle(), statement.get(), 1, std::string("a"));
    bindValue(connection_.handle(), statement.get(), 2, std::int64_t{1});
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_DONE);
  }
  {
    const ReusedStatement statement = connection_.reused(insert);
    EXPECT_EQ(statement.get(), first) << "prepared once per connection";
    // Unbound values are NULL: the first use's values are gone.
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_DONE);
  }
  {
    const ReusedStatement statement = connection_.reused(insert);
    bindValue(connection_.handle(), statement.get(), 1, std::string("much too long"));
    // The eleven-character key fails the char(5) check. The next uses below still succeed, so the
    // handle comes back usable after the error.
    EXPECT_NE(sqlite3_step(statement.get()), SQLITE_DONE) << "k holds five characters";
  }
  // executeReused runs a whole statement through the cache and returns the count of rows it
  // changed.
  EXPECT_EQ(connection_.executeReused("Insert into t Values('c', 'in', 3)"), 1);
  // The rows are "a", the all-NULL second insert (shown as "null" through coalesce) and "c". The
  // failed insert added nothing.
  EXPECT_EQ(column("Select coalesce(k, 'null') as k from t order by rowid", "k"),
            (std::vector<std::string>{"a", "null", "c"}));

  // A transaction's statements are kept too, and a connection opened anew prepares its own.
  connection_.beginTransaction();
  connection_.executeReused("Insert into t Values('d', 'in', 4)");
  connection_.rollback();
  // The rollback removes 'd' even though its insert ran through a cached statement.
  EXPECT_TRUE(column("Select k from t where k = 'd'", "k").empty());
  connection_.open(file_);
  {
    // The handle cached before the reopen is not handed out here; the statement is prepared
    // against the reopened file and its insert is visible below.
    const ReusedStatement again = connection_.reused(insert);
    bindValue(connection_.handle(), again.get(), 1, std::string("e"));
    EXPECT_EQ(sqlite3_step(again.get()), SQLITE_DONE);
  }
  EXPECT_EQ(column("Select k from t where k = 'e'", "k").size(), 1u);
}

TEST_F(DbLayer, StaticCursorWalksBothWaysAndLocatesByValue) {
  for (const char* key : {"a", "b", "c"}) connection_.execute(std::string("Insert into t Values('") + key + "','in',1)");
  DbQuery query(connection_);
  query.addSqlLine("Select k from t");
  query.addSqlLine("order by k");
  query.open();
  // The count is known right after open because the whole result is read into memory. Field names
  // match in any case ("K").
  EXPECT_EQ(query.recordCount(), 3u);
  EXPECT_TRUE(query.bof());
  EXPECT_EQ(query.fieldAsText("K"), "a    ");
  query.last();
  // After last() the cursor is on the last row and eof is already true, while the row's fields
  // stay readable.
  EXPECT_TRUE(query.eof());
  EXPECT_EQ(query.fieldAsText("k"), "c    ");
  query.prior();
  EXPECT_EQ(query.fieldAsText("k"), "b    ");
  EXPECT_FALSE(query.eof());

  // The result is held in memory: changes to the file after open are not seen.
  connection_.execute("Delete from t");
  // locate searches the held rows by value and moves the cursor when it finds one. On a miss the
  // cursor stays where it was, still on "c".
  EXPECT_TRUE(query.locate("k", std::string("c")));
  EXPECT_EQ(query.fieldAsText("k"), "c    ");
  EXPECT_FALSE(query.locate("k", std::string("z")));
  EXPECT_EQ(query.fieldAsText("k"), "c    ");
  // A field name that is not in the result throws instead of reading as null.
  EXPECT_THROW(query.fieldAsText("missing"), DbError);
}

TEST_F(DbLayer, EmptyResultIsAtBothEnds) {
  DbQuery query(connection_);
  query.addSqlLine("Select k from t");
  query.open();
  EXPECT_TRUE(query.eof());
  EXPECT_TRUE(query.bof());
  // An empty result has the cursor at both ends, and any known field reads as null.
  EXPECT_TRUE(query.fieldIsNull("k"));
}

TEST_F(DbLayer, CalculatedFieldsAreFilledForEachRowTheCursorReaches) {
  connection_.execute("Insert into t Values('a','in',7200)");
  connection_.execute("Insert into t Values('b','in',36000)");
  DbQuery query(connection_);
  query.addSqlLine("Select k, n from t order by k");
  query.addCalculatedField("half");
  query.addCalculatedField("untouched");
  int calls = 0;
  // Called once for each row the cursor lands on: open (a), next (b) and first (a again) make 3
  // calls. Each call starts with the field null, so nothing carries over from the row before.
  query.setOnCalcFields([&calls](DbQuery& row) {
    ++calls;
    EXPECT_TRUE(row.fieldIsNull("half"));
    row.setCalculatedField("half", row.fieldAsFloat("n") / 2);
  });
  query.open();
  // 7200 / 2 = 3600 and 36000 / 2 = 18000. "untouched" is never set, so it stays null.
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("half"), 3600.0);
  query.next();
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("half"), 18000.0);
  EXPECT_TRUE(query.fieldIsNull("untouched"));
  query.first();
  EXPECT_DOUBLE_EQ(query.fieldAsFloat("half"), 3600.0);
  EXPECT_EQ(calls, 3);
}

// A calculated text field of width n keeps its first n characters (bytes
// of text that is not UTF-8); numbers and fields without a width are kept.
TEST_F(DbLayer, ACalculatedTextFieldKeepsTheCharactersOfItsWidth) {
  connection_.execute("Insert into t Values('a','in',1)");
  const std::string chinese50 = [] {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "\xE4\xB8\xAD";  // 中
    return text;
  }();
  const struct {
    std::size_t width;
    DbValue set;
    DbValue kept;
  } cases[] = {
      {20, std::string("http-alternate-proxy-port"), std::string("http-alternate-proxy")},
      {20, std::string("http"), std::string("http")},
      {50, chinese50 + "\xE4\xB8\xAD\xE4\xB8\xAD", chinese50},
      {3, std::string("\xFF\xFE\xFD\xFC"), std::string("\xFF\xFE\xFD")},
      {3, 12345.5, 12345.5},
      {0, std::string(300, 'x'), std::string(300, 'x')},
  };
  for (const auto& c : cases) {
    DbQuery query(connection_);
    query.addSqlLine("Select k from t");
    query.addCalculatedField("name", c.width);
    query.setOnCalcFields([&c](DbQuery& row) { row.setCalculatedField("name", c.set); });
    query.open();
    EXPECT_EQ(query.fieldValue("name"), c.kept) << "width " << c.width;
  }
}

TEST_F(DbLayer, StoredStatementLinesCanBeReplacedOneByOne) {
  connection_.execute("Insert into t Values('a','in',1)");
  connection_.execute("Insert into t Values('a','out',2)");
  DbQuery query(connection_);
  for (const char* line : {"Select  sum(n) as flow, k from t", "Where k = 'a' ", "and v =:dir", "group by k", "order by k"}) {
    query.addSqlLine(line);
  }
  // Lines are counted from zero, so index 2 replaces the "and v =:dir" line. The query then needs
  // no parameter and sums only the 'out' row, giving 2.
  query.setSqlLine(2, "and v ='out'");
  query.open();
  EXPECT_EQ(query.fieldAsInteger("flow"), 2);
  // Index 5 is past the five stored lines and throws DbError.
  EXPECT_THROW(query.setSqlLine(5, "x"), DbError);
}

TEST_F(DbLayer, MissingParameterAndMissingFileAreErrors) {
  DbQuery query(connection_);
  query.addSqlLine("Select k from t where v = :dir");
  // open refuses a statement whose parameter was never bound.
  EXPECT_THROW(query.open(), DbError);
  DbConnection other;
  EXPECT_THROW(other.open(dir_ / "absent.xxx"), DbError);
  // Opening never creates a missing file, while createDatabaseFile refuses one that exists.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "absent.xxx"));
  EXPECT_THROW(createDatabaseFile(file_), DbError);
}

// The sanitizer build also proves that a failed open keeps no engine handle.
TEST_F(DbLayer, AFileThatIsNoDatabaseFailsToOpenAndLeavesTheConnectionClosed) {
  const auto junk = dir_ / "junk.xxx";
  // 8192 bytes of 'x' are not a database, so both the constructor and open throw.
  std::ofstream(junk) << std::string(8192, 'x');
  EXPECT_THROW(DbConnection{junk}, DbError);
  DbConnection other;
  EXPECT_THROW(other.open(junk), DbError);
  // After a failed open the connection reports itself closed.
  EXPECT_FALSE(other.isOpen());
}

TEST_F(DbLayer, ExecuteReturnsTheRowsItChanged) {
  EXPECT_EQ(connection_.execute("Insert into t Values('a','in',1)"), 1);
  // The return value is the count of changed rows, and the table holds one row.
  EXPECT_EQ(connection_.execute("Update t set n = 5"), 1);
  EXPECT_EQ(column("Select n from t", "n"), std::vector<std::string>{"5"});
}

TEST_F(DbLayer, AnotherProcessReadsWhileThisOneWrites) {
  constexpr int kRows = 400;
  // The child polls through its own connection. exitCode is 0 once it sees all 400 rows, 1 if the
  // 30-second deadline passes, and 2 if any query throws, for instance on a busy file.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader: polls until it has seen every row, never failing on a busy file.
    int exitCode = 1;
    try {
      DbConnection reader(file_);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < deadline) {
        DbQuery query(reader);
        query.addSqlLine("Select count(*) as c from t");
        query.open();
        if (query.fieldAsInteger("c") == kRows) {
          exitCode = 0;
          break;
        }
      }
    } catch (...) {
      exitCode = 2;
    }
    // _exit ends the child without running the destructors and exit handlers it shares with the
    // parent's test process.
    _exit(exitCode);
  }
  for (int batch = 0; batch < kRows / 20; ++batch) {
    // The parent commits 400 rows in 20 transactions of 20, so the reader sees the count grow in
    // steps while writes go on.
    DbTransaction transaction(connection_);
    for (int i = 0; i < 20; ++i) connection_.execute("Insert into t Values('a','in',1)");
    transaction.commit();
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: rows never all seen, 2: the reader failed";
}

TEST_F(DbLayer, DeletingAFileLeavesNoSideFiles) {
  {
    // A second connection reads while the first writes, and both are closed before the delete.
    DbConnection reader(file_);
    connection_.execute("Insert into t Values('a','in',1)");
    DbQuery query(reader);
    query.addSqlLine("Select k from t");
    query.open();
  }
  connection_.close();
  // Deleting must leave the directory empty, so no file the engine kept beside the database
  // remains. A second delete finds nothing and returns false.
  EXPECT_TRUE(deleteDatabaseFile(file_));
  EXPECT_TRUE(dir_.entries().empty());
  EXPECT_FALSE(deleteDatabaseFile(file_));
}

TEST_F(DbLayer, UncommittedRowsAreRolledBack) {
  {
    // The transaction is destroyed without commit, so its insert is rolled back.
    DbTransaction transaction(connection_);
    connection_.execute("Insert into t Values('a','in',1)");
  }
  EXPECT_TRUE(column("Select k from t", "k").empty());
}

}  // namespace
}  // namespace qv
