#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "address_text.h"
#include "controls.h"
#include "log_root.h"
#include "period_catalog.h"
#include "period_sums.h"
#include "report_period.h"
#include "settings/easy_reg.h"
#include "web_page.h"

namespace qv {

// What every report over a period shares, for the report of its catalog row:
// the selection bar (client, first and last day, direction, the report's
// item, Ok, the shortcuts), its check, the state line and the CSV download.
//
// A selection that names no period (a day that does not exist, a last day
// before the first, more than kMostPeriodDays days), no client of the list,
// or an item that cannot be one gets a message on the page and changes
// nothing else: the result on view stays, with the state line naming it.
// An error of a file while the report runs is shown as an alert, and the
// result on view stays as well. A page keeps what it shows, never more than
// a page of rows (PeriodRankingPage) or a row a day.
class PeriodPage : public WebPage {
 public:
  // A page of the report, its selection at the defaults: the first client,
  // the last 7 days, download; nothing run yet.
  static std::unique_ptr<PeriodPage> create(WebSession& session, const PeriodReportDefinition& report);

  const PeriodReportDefinition& report() const { return report_; }
  std::string title() const override { return report_.title; }
  void applyFields(const FormFields& fields) override;
  bool handleEvent(const std::string& event, const std::string& argument) override;
  std::string renderContent() override;
  std::optional<Download> csvDownload() override;

  // Ok (`IWOKbtn`): the report over the selection, or the message why the
  // selection names none.
  void IWOKbtnClick();
  // A shortcut button: its days in the selection, then Ok.
  void applyShortcut(PeriodShortcut shortcut);

  // What a drill-down or the overview hands to a page: the client by its
  // text (it must be in the list), the days, the direction position and the
  // item (a local address, or a protocol and a port); then Ok.
  struct Selection {
    std::string client;
    Period period;
    int direction = 0;
    std::string address = {};
    std::string protocol = "TCP";
    std::string port = {};
  };
  void ApplySelection(const Selection& selection);

  ComboBox adClinetip, adFirstMonth, adFirstDay, adLastMonth, adLastDay, adDir, adProto;
  EditBox adFirstYear{4}, adLastYear{4};
  // The day files hold an address in at most kAddressTextWidth characters
  // and a port in 5.
  EditBox adip{kAddressTextWidth}, adPort{5};

  // The message of the last Ok whose selection named no report ("": none).
  const std::string& problem() const { return problem_; }

 protected:
  PeriodPage(WebSession& session, const PeriodReportDefinition& report);

  // A checked selection: what a report runs on.
  struct Run {
    std::string client;
    Period period;
    Direction direction = Direction::Download;
    std::string directionText;
    StatementParameters item;
    std::string itemText;
  };
  // Runs the report and keeps what it shows; raises on an error of a file,
  // before anything kept has changed.
  virtual void runReport(const Run& run, ClientPeriod& days) = 0;
  // The result under the state line; "" before the first run.
  virtual std::string renderResult() = 0;
  // The report's whole result for its CSV file, run again on `run`.
  virtual std::string resultCsv(const Run& run) = 0;
  // Whether the kept result has rows.
  virtual bool hasRows() const = 0;
  // The page's own events (its links, paging); false when it has no such event.
  virtual bool handlePageEvent(const std::string& /*event*/, const std::string& /*argument*/) { return false; }
  // Controls of the page beside the selection bar (rendered below it).
  virtual std::string renderPageBar() { return ""; }

  // Runs the report on the checked selection: the message when there is none.
  void runSelection();
  // Runs the report again on what is on view (paging).
  void rerun();
  const std::optional<Run>& shown() const { return shown_; }
  LogRoot logRoot();
  // The program folder's language file, for service names.
  std::filesystem::path languageFile();

  TEasyReg RegEdits = systemSettingsKey();

 private:
  std::optional<Run> checkedSelection();
  std::string renderSelectionBar() const;
  std::string renderStateLine() const;

  const PeriodReportDefinition& report_;
  std::string problem_;
  std::optional<Run> shown_;
  std::vector<Day> missingDays_;
};

}  // namespace qv
