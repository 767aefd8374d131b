#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"
#include "db/query.h"
#include "report_catalog.h"
#include "settings/easy_reg.h"
#include "web_page.h"

namespace qv {

// The values bound to a statement's parameters, by name.
using StatementParameters = std::vector<std::pair<std::string, DbValue>>;

// What every report page shares, for the report of its catalog row: the
// selection bar (client, date, direction), its defaults at creation, the
// day file read from `logpath` at each Ok, running the report's statement
// on the session's query, and drawing the state line and the result grid.
class ReportPage : public WebPage {
 public:
  const ReportDefinition& report() const { return report_; }
  std::string title() const override { return report_.title; }
  void applyFields(const FormFields& fields) override;

  // Whether the grid is on the page. A ranking page hides it while the
  // result of its query is not to be shown (see RankingPage).
  virtual bool gridShown() const { return true; }

  // The grid's current result; nullopt while the grid is hidden, so a hidden
  // result is never downloaded.
  std::optional<Download> csvDownload() override;

  ComboBox adClinetip, adMonth, adDay, adDir;
  // The year of a day file's name: four digits.
  EditBox adYear{4};

 protected:
  ReportPage(WebSession& session, const ReportDefinition& report);

  // The common start (`IWAppFormCreate`): the client list (from `apppath`)
  // and today's date.
  void IWAppFormCreate();

  // The report's query in the session.
  DbQuery& query();
  Direction direction() const { return directionOfPosition(adDir.itemIndex); }

  // The common steps of Ok: the day file of the selection, read from
  // `logpath` now; nullopt when there is no such file, or when a selection
  // text would name a file elsewhere.
  std::optional<std::filesystem::path> existingDayFile();

  // Runs the report on the day file: closes the query, re-binds
  // `dnsnameCon` to the client's host-name database when the report shows
  // host names, then the report's connection to the day file (the binding
  // before the closing where the catalog says so), gives the query the
  // statement (over the day file's report sums when it has them), binds the
  // parameters and opens the query.
  void runStatement(const std::filesystem::path& dayFile, const StatementParameters& parameters = {});

  // Where a page's own fields stand in the selection bar.
  enum class PageFieldsAt { AfterDirection, BeforeDirection };
  // The selection bar, with the page's own fields and its Ok button.
  std::string renderSelectionBar(const std::string& pageFields, const std::string& okButton,
                                 PageFieldsAt fieldsAt = PageFieldsAt::AfterDirection) const;
  std::string renderTitleBar() const;
  // The line under the selection bar: what the grid shows, and whether the
  // last Ok found no day file or no rows, so that a result kept from an
  // earlier Ok is never taken for the selected day's. With the grid hidden
  // it names only what this page's own last Ok found. With rows on view, it
  // links to the result's CSV download.
  std::string renderStateLine();
  // The report's hourly chart (where it has one) and its grid.
  std::string renderResult();
  // The item of a sub-report ("WAN 1", an address, "TCP 443"); "" on rankings.
  virtual std::string itemText() const { return ""; }

  TEasyReg RegEdits = systemSettingsKey();

 private:
  std::filesystem::path hostNameDatabase();
  std::string selectionText() const;

  const ReportDefinition& report_;
  // Set when the last Ok found no day file for the selection.
  std::string missingDayFile_;
  bool okRun_ = false;
};

}  // namespace qv
