#include "uiw_portdateanaly.h"

#include "web_session.h"

namespace qv {

Tiwportdateanaly::Tiwportdateanaly(WebSession& session)
    : PortSubReportPage(session, "Port 日流量分析:", "分析 IP:", session.data().portdateanalyQry,
                        {{"rech", "時間"}, {"flow", "流量", true}, {"avageflow", "平均流量", true}}) {
  showHourlyChartOf("flow");
}

void Tiwportdateanaly::IWOKbtnClick() {
  // Unlike the other sub-reports, this page empties its grid when the day
  // file is missing: its query is closed before the file is looked for.
  query_.close();
  const auto dayFile = existingDayFile();
  if (!dayFile) return;
  runStatement(query_, session_.data().portdateanalyCon, *dayFile, portHourly(direction()), HostNames::NotShown,
               serviceParameters());
}

}  // namespace qv
