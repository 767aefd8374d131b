/*
 * Port remote-address sub-report. Ok runs the remote-address statement for the chosen direction
 * and protocol and port on the selected day file.
 */
#include "uiw_portoutaddbillborad.h"

#include "web_session.h"

namespace qv {

Tiwportoutaddbillborad::Tiwportoutaddbillborad(WebSession& session)
    : PortSubReportPage(session, "Port 目地IP統計:", "分析 IP:", session.data().portoutaddbillboradQry,
                        {{"dstip", "IP"}, {"computername", "網域名稱"}, {"inflow", "流量", true}},
                        kFrameColouredTitles) {}

void Tiwportoutaddbillborad::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  // With no day file, nothing runs, and the grid keeps its previous result.
  if (!dayFile) return;
  runStatement(query_, session_.data().portoutaddbillboradcon, *dayFile, portRemoteAddresses(direction()),
               HostNames::BoundBeforeClosing, serviceParameters());
}

}  // namespace qv
