#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "report_sum_tables.h"

namespace qv {

// Sums of a day file's accepted traffic, kept beside `logdbtbl` so that a
// report reads a few thousand sums instead of every row of the day. Each
// table holds sum(mlen) of the rows with handle 'ACCEPT' and dir 'in' or
// 'out', by `dir` and:
//   sumwan          wan, rech              (WAN ranking and hours)
//   sumlocal        localip, rech          (user ranking and hours)
//   sumport         proto, port, rech      (port ranking and hours)
//   sumlocalremote  localip, remoteip      (a user's remote addresses)
//   sumlocalport    localip, proto, port   (a user's services)
//   sumportremote   proto, port, remoteip  (a service's remote addresses)
//   sumportlocal    proto, port, localip   (a service's users)
// where the local address, remote address and service port are the columns
// of the row's direction: dstip, srcip, spt for 'in'; srcip, dstip, dpt for
// 'out'. Texts compare without trailing blanks, as in `logdbtbl`. The merger
// adds a minute's sums in the same transaction as the minute's rows, so the
// tables always match `logdbtbl`; readers that know nothing of them still
// read `logdbtbl` as before. Day files without them get them from
// `ReportSumsBuild` (report_sums_build.h).

// Whether the day file has its sums (written whole or not at all).
bool hasReportSums(DbConnection& day);

// Within a merge's transaction: whether the merge adds the sums of its rows.
// A day file without rows gets its (empty) sums here, so that merges keep
// them from its first minute on. A day file whose rows have no sums (written
// before sums were kept, or copied in) gets none from a merge: building them
// takes long, and is left to `ReportSumsBuild`, which also takes in the rows
// merged meanwhile.
bool mergesKeepReportSums(DbConnection& day);

// The sums of day rows, collected row by row and then added to the tables
// in one pass: a merge's rows, or the rows merged while a build went on.
class ReportSumsOfRows {
 public:
  ReportSumsOfRows();

  void add(const SumRow& row);
  // Adds every row collected in `other`, as if added here one by one; takes
  // its keys over when nothing is collected here yet (a busy firewall's
  // minute holds millions of them).
  void add(ReportSumsOfRows&& other);

  // Adds the collected sums to the day file's tables (caller's transaction);
  // `building`: to the tables of a build in progress.
  void addTo(DbConnection& day, bool building = false) const;

 private:
  // One row's key of one table, as a piece of `keys_`, with the row's sum.
  struct KeyedSum {
    std::uint32_t offset;
    std::uint32_t size;
    std::optional<std::int64_t> sum;
  };

  // Every key of every row one after another in one text, and per table the
  // rows' keys in it: a merge adds thousands of keys, and collecting them
  // costs no allocation each. Equal keys are summed when they are added.
  std::string keys_;
  std::vector<std::vector<KeyedSum>> sums_;
};

}  // namespace qv
