/*
 * Port local-address sub-report. Ok runs the local-address statement for the chosen direction,
 * with the service parameters, on the selected day file.
 */
#include "uiw_portuserbillborad.h"

#include "web_session.h"

namespace qv {

Tiwportuserbillborad::Tiwportuserbillborad(WebSession& session)
    : PortSubReportPage(session, "Port 使用者統計:", "Client IP:", session.data().portuserbillboradQry,
                        {{"dstip", "IP"}, {"computername", "電腦名稱"}, {"inflow", "流量", true}}) {}

void Tiwportuserbillborad::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  // A missing day file leaves the query, and so the grid, as it was.
  if (!dayFile) return;
  runStatement(query_, session_.data().portuserbillboradcon, *dayFile, portLocalAddresses(direction()),
               HostNames::BoundBeforeClosing, serviceParameters());
}

}  // namespace qv
