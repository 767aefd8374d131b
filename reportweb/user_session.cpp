#include "user_session.h"

#include "native_path.h"
#include "report_figures.h"
#include "report_statements.h"

namespace qv {

TIWUserSession::TIWUserSession() {
  const struct {
    DbQuery& query;
    DbConnection& connection;
    std::initializer_list<const char*> calculated;
    void (TIWUserSession::*handler)(DbQuery&);
  } queries[] = {
      {QuerySQL, ADOConnection, {"sptname"}, &TIWUserSession::QuerySQLCalcFields},
      {portoutaddbillboradQry, portoutaddbillboradcon, {"computername"},
       &TIWUserSession::portoutaddbillboradQryCalcFields},
      {portuserbillboradQry, portuserbillboradcon, {"computername"}, &TIWUserSession::portuserbillboradQryCalcFields},
      {portdateanalyQry, portdateanalyCon, {"flowk", "avageflow"}, &TIWUserSession::portdateanalyQryCalcFields},
      {WananalyQry, Wananalycon, {}, nullptr},
      {WandateanalyQry, WandateanalyCon, {"flowk", "avageflow"}, &TIWUserSession::WandateanalyQryCalcFields},
      {UserbillboradQry, Userbillboradcon, {"computername"}, &TIWUserSession::UserbillboradQryCalcFields},
      {useroutbillboradQry, useroutbillboradCon, {"domainname"}, &TIWUserSession::useroutbillboradQryCalcFields},
      {userportbillboradQry, userportbillboradCon, {"sptname"}, &TIWUserSession::userportbillboradQryCalcFields},
      {userdateanalyQry, userdateanalyCon, {"flowk", "avageflow"}, &TIWUserSession::userdateanalyQryCalcFields},
      {dnsnameQuery, dnsnameCon, {}, nullptr},
  };
  for (const auto& q : queries) {
    q.query.setConnection(q.connection);
    for (const char* field : q.calculated) q.query.addCalculatedField(field);
    if (q.handler) q.query.setOnCalcFields([this, handler = q.handler](DbQuery& query) { (this->*handler)(query); });
  }
  portdateanalyQry.setSql(portHourlyStoredLines());
  userdateanalyQry.setSql(userHourlyStoredLines());
  dnsnameQuery.setSql({"Select dhostname from dnsdbtbl where srcip = :srcip"});
}

void TIWUserSession::lookUpPortName(DbQuery& query) {
  // Read anew for every row, so a change of language shows at the next query.
  const std::string language = RegEdits.ReadValue("apppath") + "\\language\\" + RegEdits.ReadValue("lan");
  query.setCalculatedField("sptname",
                           portName(IniFile(toNativePath(language)), query.fieldValue("proto"), query.fieldValue("spt")));
}

void TIWUserSession::lookUpHostName(DbQuery& query, const char* targetField) {
  dnsnameQuery.close();
  dnsnameQuery.setParameter("srcip", query.fieldAsText("dstip"));
  dnsnameQuery.open();
  query.setCalculatedField(targetField, dnsnameQuery.eof() ? std::string() : dnsnameQuery.fieldAsText("dhostname"));
}

void TIWUserSession::QuerySQLCalcFields(DbQuery& query) { lookUpPortName(query); }
void TIWUserSession::userportbillboradQryCalcFields(DbQuery& query) { lookUpPortName(query); }
void TIWUserSession::portoutaddbillboradQryCalcFields(DbQuery& query) { lookUpHostName(query, "computername"); }
void TIWUserSession::portuserbillboradQryCalcFields(DbQuery& query) { lookUpHostName(query, "computername"); }
void TIWUserSession::UserbillboradQryCalcFields(DbQuery& query) { lookUpHostName(query, "computername"); }
void TIWUserSession::useroutbillboradQryCalcFields(DbQuery& query) { lookUpHostName(query, "domainname"); }

void TIWUserSession::portdateanalyQryCalcFields(DbQuery& query) {
  const HourlyFigures figures = hourlyFigures(query.fieldValue("flow"), false);
  query.setCalculatedField("flowk", figures.flowk);
  query.setCalculatedField("avageflow", figures.avageflow);
}

void TIWUserSession::userdateanalyQryCalcFields(DbQuery& query) { portdateanalyQryCalcFields(query); }

void TIWUserSession::WandateanalyQryCalcFields(DbQuery& query) {
  const HourlyFigures figures = hourlyFigures(query.fieldValue("inflow"), true);
  query.setCalculatedField("flowk", figures.flowk);
  query.setCalculatedField("avageflow", figures.avageflow);
}

}  // namespace qv
