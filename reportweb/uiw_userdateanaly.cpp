/*
 * Hourly user sub-report. Ok runs the hourly statement for one local address and the chosen
 * direction on the selected day file. The grid shows time, flow and the mean flow.
 */
#include "uiw_userdateanaly.h"

#include "web_session.h"

namespace qv {

Tiwuserdateanaly::Tiwuserdateanaly(WebSession& session)
    : AddressSubReportPage(session, "使用者日流量分析:", "Client IP:", session.data().userdateanalyQry,
                           {{"rech", "時間"}, {"flow", "流量", true}, {"avageflow", "平均流量", true}}, 34) {
  showHourlyChartOf("flow");
}

void Tiwuserdateanaly::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  if (!dayFile) return;
  // The address is bound as ip here, where the other user sub-reports bind it as adip.
  runStatement(query_, session_.data().userdateanalyCon, *dayFile, userHourly(direction()), HostNames::NotShown,
               {{"ip", adip.text}});
}

}  // namespace qv
