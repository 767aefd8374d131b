/*
 * Port sub-report for one local address. Ok runs the port statement for the chosen direction on
 * the selected day file.
 */
#include "uiw_userportbillborad.h"

#include "web_session.h"

namespace qv {

Tiwuserportbillborad::Tiwuserportbillborad(WebSession& session)
    : AddressSubReportPage(session, "使用者Port統計:", "分析IP:", session.data().userportbillboradQry,
                           {{"proto", "協定"}, {"spt", "埠號"}, {"inflow", "流量", true}}, 34) {}

void Tiwuserportbillborad::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  if (!dayFile) return;
  // The address typed in adip is bound as adip, and no host names are looked up.
  runStatement(query_, session_.data().userportbillboradCon, *dayFile, userPorts(direction()), HostNames::NotShown,
               {{"adip", adip.text}});
}

}  // namespace qv
