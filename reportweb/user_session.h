#pragma once

#include <map>
#include <string>

#include "db/connection.h"
#include "db/query.h"
#include "settings/easy_reg.h"

namespace qv {

// The session data module: one per browser session, created with it and
// destroyed with it. It holds a connection and a query for each report page
// (pages point the connection at a day file, give the query its statement
// and open it) and the calculations that add port names, host names and
// hourly figures to each row. Queries keep their last statement and result
// for the whole session.
class TIWUserSession {
 public:
  TIWUserSession();
  TIWUserSession(const TIWUserSession&) = delete;
  TIWUserSession& operator=(const TIWUserSession&) = delete;

  DbConnection ADOConnection, portoutaddbillboradcon, portuserbillboradcon, portdateanalyCon, Wananalycon,
      WandateanalyCon, Userbillboradcon, useroutbillboradCon, userportbillboradCon, userdateanalyCon, dnsnameCon;

  DbQuery QuerySQL, portoutaddbillboradQry, portuserbillboradQry, portdateanalyQry, WananalyQry, WandateanalyQry,
      UserbillboradQry, useroutbillboradQry, userportbillboradQry, userdateanalyQry, dnsnameQuery;

  TEasyReg RegEdits = systemSettingsKey();

  // What each query's result is about, kept with the result for the session:
  // the client and date (yyyymmdd), and the whole selection as the line above
  // a report's grid says it (client, date, direction, item).
  struct ResultCaption {
    std::string client;
    std::string date;
    std::string text;
  };
  std::map<const DbQuery*, ResultCaption> resultCaptions;

  void QuerySQLCalcFields(DbQuery& query);
  void userportbillboradQryCalcFields(DbQuery& query);
  void portoutaddbillboradQryCalcFields(DbQuery& query);
  void portuserbillboradQryCalcFields(DbQuery& query);
  void UserbillboradQryCalcFields(DbQuery& query);
  void useroutbillboradQryCalcFields(DbQuery& query);
  void portdateanalyQryCalcFields(DbQuery& query);
  void userdateanalyQryCalcFields(DbQuery& query);
  void WandateanalyQryCalcFields(DbQuery& query);

 private:
  void lookUpPortName(DbQuery& query);
  void lookUpHostName(DbQuery& query, const char* targetField);
};

}  // namespace qv
