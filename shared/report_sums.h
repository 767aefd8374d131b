#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/connection.h"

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
  ReportSumsOfRows();

  // One row as stored in the day file, its texts in `logdbtbl` column order
  // (without surrounding blanks, as the merger stores them).
  void add(std::string_view rech, std::string_view handle, std::string_view srcip, std::string_view dstip,
           std::string_view proto, std::string_view spt, std::string_view dpt, std::string_view dir,
           std::string_view wan, std::optional<std::int64_t> mlen);

  // Adds the collected sums to the day file's tables (caller's transaction).
  void addTo(DbConnection& day) const;

 private:
  // Per table: the key texts (dir first), each as two length bytes and its
  // bytes, and their sum. One encoded text per key keeps the many lookups
  // of a busy minute free of allocations.
  std::vector<std::unordered_map<std::string, std::optional<std::int64_t>>> sums_;
  std::string key_;
};

}  // namespace qv
