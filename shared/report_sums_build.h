#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "report_sums.h"

namespace qv {

// Whether a build of the day file's report sums has begun and not completed.
bool reportSumsBuildBegun(DbConnection& day);

struct ReportSumsProgress {
  bool complete = false;
  double done = 0;  // the share of the build done, from 0 to 1
};

// Builds the report sums of a day file that has rows but no sums (written
// before sums were kept, or copied in), while merges go on adding rows.
//
// The rows present when the build begins are summed one table at a time, by
// one grouping statement into a private temporary database: it reads the
// day file without locking it (rows are only ever appended, and those read
// never change), and the engine sorts on disk, so memory stays small however
// big the day. The sums are then copied, in key order, a few thousand keys per
// short transaction, into tables of the day file under their own names that
// no report reads, together with the mark of how far the build has come. So
// every page of those tables is written about once, and a merge into the day
// file waits for one such transaction at most. Then the rows merged meanwhile
// are added the same way, and the transaction that adds the last of them
// renames the tables into place. A crash or a stop at any point leaves the
// day file as its readers knew it (sums complete, or none), and the next
// build goes on from the mark. Two builders of one file (the service and the
// command line) never add a sum twice: a step whose mark another builder has
// moved meanwhile is dropped.
class ReportSumsBuild {
 public:
  struct Limits {
    std::size_t keysPerStep = 50000;
    std::int64_t rowsPerCatchUp = 20000;
  };

  explicit ReportSumsBuild(DbConnection& day) : ReportSumsBuild(day, Limits{}) {}
  ReportSumsBuild(DbConnection& day, Limits limits) : day_(day), limits_(limits) {}
  ~ReportSumsBuild();
  ReportSumsBuild(const ReportSumsBuild&) = delete;
  ReportSumsBuild& operator=(const ReportSumsBuild&) = delete;

  // Without any lock on the day file: sums what the next steps copy, unless
  // that is done. Takes seconds for a table of a big day.
  void prepare();
  // In one short transaction: copies the next keys and moves the mark on.
  ReportSumsProgress add();
  ReportSumsProgress step() {
    prepare();
    return add();
  }

 private:
  // How far a build has come: of the rows up to `rowsThrough`, the sums of
  // the tables before `table`, and of the keys of `table` up to `keysDone`,
  // are in the building tables. `table` equal to the number of tables: the
  // rows after `rowsThrough` are being added.
  struct Mark {
    std::int64_t rowsThrough = 0;
    std::size_t table = 0;
    std::optional<std::string> keysDone;  // as `appendSumKey` writes keys
    friend bool operator==(const Mark&, const Mark&) = default;
  };

  std::optional<Mark> readMark();
  void writeMark(const Mark& mark, bool first);
  void sumTable();
  ReportSumsProgress copyKeys(Mark& next);
  ReportSumsProgress progressOf(const Mark& mark) const;

  DbConnection& day_;
  Limits limits_;
  bool complete_ = false;
  bool attached_ = false;  // the private database
  // What `prepare` read, and the mark it follows on.
  bool prepared_ = false;
  std::optional<Mark> begunAt_;
  Mark expected_;
  // The table whose sums the private database holds, of the rows up to when.
  std::optional<std::pair<std::size_t, std::int64_t>> summed_;
  std::int64_t summedKeys_ = 0;
  std::int64_t copiedKeys_ = 0;
  ReportSumsOfRows mergedRows_;
  std::int64_t mergedThrough_ = 0;
};

// Builds the sums of the day file completely, step after step.
void buildReportSums(DbConnection& day);

}  // namespace qv
