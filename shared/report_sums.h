#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "db/connection.h"

namespace qv {

// Sums of a day file's accepted traffic, kept beside `logdbtbl` so that a
// report reads a few thousand sums instead of every row of the day. Each
// table holds sum(mlen) of the rows with handle 'ACCEPT' and dir 'in' or
// 'out', grouped by:
//   sumwan   (dir, wan, rech)
//   sumlocal (dir, localip, rech)
//   sumport  (dir, proto, port, rech)
//   sumpair  (dir, localip, remoteip, proto, port)
// where the local address, remote address and service port are the columns
// of the row's direction: dstip, srcip, spt for 'in'; srcip, dstip, dpt for
// 'out'. Texts compare without trailing blanks, as in `logdbtbl`. The merger
// adds a minute's sums in the same transaction as the minute's rows, so the
// tables always match `logdbtbl`; readers that know nothing of them still
// read `logdbtbl` as before.

// Whether the day file has its sums (written whole or not at all).
bool hasReportSums(DbConnection& day);

// Within the caller's transaction: when the day file has no sums yet (new,
// or written before sums were kept), creates the tables and fills them from
// `logdbtbl`.
void ensureReportSums(DbConnection& day);

// The sums of the rows that a merge adds to a day file, collected row by row
// and then added to the tables in one pass.
class ReportSumsOfRows {
 public:
  // One row as stored in the day file, its texts in `logdbtbl` column order
  // (without surrounding blanks, as the merger stores them).
  void add(std::string_view rech, std::string_view handle, std::string_view srcip, std::string_view dstip,
           std::string_view proto, std::string_view spt, std::string_view dpt, std::string_view dir,
           std::string_view wan, std::optional<std::int64_t> mlen);

  // Adds the collected sums to the day file's tables (caller's transaction).
  void addTo(DbConnection& day) const;

 private:
  using Sum = std::optional<std::int64_t>;
  using Key3 = std::tuple<std::string, std::string, std::string>;
  using Key4 = std::tuple<std::string, std::string, std::string, std::string>;
  using Key5 = std::tuple<std::string, std::string, std::string, std::string, std::string>;

  std::map<Key3, Sum> wan_;
  std::map<Key3, Sum> local_;
  std::map<Key4, Sum> port_;
  std::map<Key5, Sum> pair_;
};

}  // namespace qv
