#include "ranking_page.h"

#include "controls.h"

namespace qv {

RankingPage::RankingPage(WebSession& session, std::string title, std::string clientLabel,
                         std::vector<std::string> subReports)
    : ReportPage(session, std::move(title), std::move(clientLabel)) {
  adSelect.items = std::move(subReports);
  adSelect.itemIndex = 0;
  IWAppFormCreate();
}

void RankingPage::applyFields(const FormFields& fields) {
  ReportPage::applyFields(fields);
  adSelect.applyField(fields, "adSelect");
}

std::string RankingPage::renderSubReportBar(bool withGo) const {
  return "<div class=\"subreport\">" + adSelect.render("adSelect") + (withGo ? renderEventButton("Gobtn", "Go") : "") +
         "</div>";
}

}  // namespace qv
