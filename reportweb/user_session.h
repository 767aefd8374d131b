#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "db/connection.h"
#include "db/query.h"
#include "report_catalog.h"
#include "settings/easy_reg.h"

namespace qv {

// The session data module: one per browser session, created with it and
// destroyed with it. It holds a connection and a query for each report of
// the catalog (pages point the connection at a day file, give the query its
// statement and open it) and the calculations that add port names, host
// names and hourly figures to each row. Queries keep their last statement
// and result for the whole session; the connections are released after each
// request (a result is read whole when its query opens), so a session holds
// no file between requests.
class TIWUserSession {
 public:
  // What a report's result is about, kept with the result for the session:
  // the client and date (yyyymmdd), and the whole selection as the line above
  // a report's grid says it (client, date, direction, item).
  struct ResultCaption {
    std::string client;
    std::string date;
    std::string text;
  };

  // A report's share of the session. The query of a report was first named
  // after its page (`WananalyQry`, `QuerySQL`...), see the catalog.
  struct ReportData {
    DbConnection connection;
    DbQuery query;
    std::optional<ResultCaption> caption;
  };

  TIWUserSession();
  TIWUserSession(const TIWUserSession&) = delete;
  TIWUserSession& operator=(const TIWUserSession&) = delete;

  ReportData& report(ReportId id) { return reports_[static_cast<std::size_t>(id)]; }
  DbQuery& query(ReportId id) { return report(id).query; }

  // The host-name database of the client a page has selected, and the lookup in it.
  DbConnection dnsnameCon;
  DbQuery dnsnameQuery;

  TEasyReg RegEdits = systemSettingsKey();

  // Closes every connection. The host-name database is opened again by the
  // next lookup that needs it, as a grid redraws its rows.
  void releaseConnections();

 private:
  // The calculation of a report's row (`QuerySQLCalcFields`,
  // `UserbillboradQryCalcFields` and the others): what its catalog row says.
  void calculateFields(const Calculation& calculation, DbQuery& query);
  void lookUpPortName(DbQuery& query);
  void lookUpHostName(DbQuery& query, const char* targetField);

  std::array<ReportData, kReportCount> reports_;
  std::filesystem::path releasedHostNameDatabase_;
};

}  // namespace qv
