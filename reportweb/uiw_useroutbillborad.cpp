/*
 * Remote-address sub-report for one local address. Ok runs the statement for the chosen direction
 * on the selected day file.
 */
#include "uiw_useroutbillborad.h"

#include "web_session.h"

namespace qv {

Tiwuseroutbillborad::Tiwuseroutbillborad(WebSession& session)
    : AddressSubReportPage(session, "使用者目地IP統計:", "分析IP:", session.data().useroutbillboradQry,
                           {{"dstip", "IP"}, {"domainname", "電腦名稱"}, {"sumflow", "流量", true}}, 38) {}

void Tiwuseroutbillborad::IWOKbtnClick() {
  const auto dayFile = existingDayFile();
  if (!dayFile) return;
  // The local address is bound as adip; with no day file, nothing runs and the grid stays as it
  // was.
  runStatement(query_, session_.data().useroutbillboradCon, *dayFile, userRemoteAddresses(direction()),
               HostNames::BoundAfterClosing, {{"adip", adip.text}});
}

}  // namespace qv
