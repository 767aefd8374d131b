#include "user_session.h"

#include "native_path.h"
#include "report_figures.h"
#include "report_statements.h"

namespace qv {

TIWUserSession::TIWUserSession() {
  // The calculated fields with their widths: a host or port name is cut to
  // the characters its field holds (0: a number).
  struct CalculatedField {
    const char* name;
    std::size_t textWidth;
  };
  const struct {
    DbQuery& query;
    DbConnection& connection;
    std::initializer_list<CalculatedField> calculated;
    void (TIWUserSession::*handler)(DbQuery&);
  } queries[] = {
      {QuerySQL, ADOConnection, {{"sptname", 20}}, &TIWUserSession::QuerySQLCalcFields},
      {portoutaddbillboradQry, portoutaddbillboradcon, {{"computername", 100}},
       &TIWUserSession::portoutaddbillboradQryCalcFields},
      {portuserbillboradQry, portuserbillboradcon, {{"computername", 50}},
       &TIWUserSession::portuserbillboradQryCalcFields},
      {portdateanalyQry, portdateanalyCon, {{"flowk", 0}, {"avageflow", 0}},
       &TIWUserSession::portdateanalyQryCalcFields},
      {WananalyQry, Wananalycon, {}, nullptr},
      {WandateanalyQry, WandateanalyCon, {{"flowk", 0}, {"avageflow", 0}}, &TIWUserSession::WandateanalyQryCalcFields},
      {UserbillboradQry, Userbillboradcon, {{"computername", 50}}, &TIWUserSession::UserbillboradQryCalcFields},
      {useroutbillboradQry, useroutbillboradCon, {{"domainname", 100}}, &TIWUserSession::useroutbillboradQryCalcFields},
      {userportbillboradQry, userportbillboradCon, {{"sptname", 20}}, &TIWUserSession::userportbillboradQryCalcFields},
      {userdateanalyQry, userdateanalyCon, {{"flowk", 0}, {"avageflow", 0}},
       &TIWUserSession::userdateanalyQryCalcFields},
      {dnsnameQuery, dnsnameCon, {}, nullptr},
  };
  for (const auto& q : queries) {
    q.query.setConnection(q.connection);
    for (const CalculatedField& field : q.calculated) q.query.addCalculatedField(field.name, field.textWidth);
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

void TIWUserSession::releaseConnections() {
  if (dnsnameCon.isOpen()) releasedHostNameDatabase_ = dnsnameCon.file();
  for (DbConnection* connection :
       {&ADOConnection, &portoutaddbillboradcon, &portuserbillboradcon, &portdateanalyCon, &Wananalycon,
        &WandateanalyCon, &Userbillboradcon, &useroutbillboradCon, &userportbillboradCon, &userdateanalyCon,
        &dnsnameCon}) {
    connection->close();
  }
}

void TIWUserSession::lookUpHostName(DbQuery& query, const char* targetField) {
  if (!dnsnameCon.isOpen() && !releasedHostNameDatabase_.empty()) dnsnameCon.open(releasedHostNameDatabase_);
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
