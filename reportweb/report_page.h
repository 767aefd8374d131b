#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "controls.h"
#include "db/connection.h"
#include "db/query.h"
#include "report_statements.h"
#include "settings/easy_reg.h"
#include "web_page.h"

namespace qv {

// A column of a result grid: the field it shows, its title, whether it is a
// traffic figure (right-aligned, "#,##0.00"), and the event a click on its
// cells sends with the row's value of the field (empty: no link).
struct GridColumn {
  GridColumn(std::string field, std::string title, bool traffic = false, std::string clickEvent = "")
      : field(std::move(field)), title(std::move(title)), traffic(traffic), clickEvent(std::move(clickEvent)) {}

  std::string field;
  std::string title;
  bool traffic;
  std::string clickEvent;
};

// How a grid marks its titles and its current row.
struct GridLook {
  const char* titleBackground = "cornflowerblue";
  const char* titleColour = "black";
  const char* currentRowColour = nullptr;  // nullptr: the current row is not marked
  bool scrollToCurrentRow = false;
};
// Titles in white on the colour of the menu frame, as some port pages have them.
inline constexpr GridLook kFrameColouredTitles{"rgb(42, 89, 160)", "white"};

// The values bound to a statement's parameters, by name.
using StatementParameters = std::vector<std::pair<std::string, DbValue>>;

// Whether a page shows host names, and in which order it prepares a run:
// the user pages close their query before they bind the host-name database
// and the day file; the port sub-reports bind both first, so that a file
// that cannot be opened leaves their earlier result on view.
enum class HostNames { NotShown, BoundAfterClosing, BoundBeforeClosing };

// Where a page's own fields stand in the selection bar.
enum class PageFieldsAt { AfterDirection, BeforeDirection };

// What every report page shares: the selection bar (client, date, direction),
// its defaults at creation, the day-file path read at each Ok, re-binding a
// connection to a file, and drawing the result grid.
class ReportPage : public WebPage {
 public:
  void applyFields(const FormFields& fields) override;
  std::string title() const override { return title_; }

  // The page's result grid: its query and columns, as drawn and as downloaded.
  struct ResultGrid {
    DbQuery& query;
    std::vector<GridColumn> columns;
  };
  virtual ResultGrid resultGrid() = 0;
  // The page's class name, in the name of its download.
  virtual const char* pageName() const = 0;

  // Whether the grid is on the page. A ranking page hides it while the
  // result of its query is not to be shown (see RankingPage).
  virtual bool gridShown() const { return true; }

  // The grid's current result as a CSV file: its name and its text; nullopt
  // while the grid is hidden, so a hidden result is never downloaded.
  struct Download {
    std::string fileName;
    std::string text;
  };
  std::optional<Download> csvDownload();

  ComboBox adClinetip, adMonth, adDay, adDir;
  // The year of a day file's name: four digits.
  EditBox adYear{4};

 protected:
  ReportPage(WebSession& session, std::string title, std::string clientLabel);

  // The common start: the client list (from `apppath`) and today's date.
  void IWAppFormCreate();

  // The common steps of Ok: the day file of the selection, read from
  // `logpath` now; nullopt when there is no such file. A selection text that
  // would lead out of its directory (a separator or "..") names no file.
  std::optional<std::filesystem::path> existingDayFile();
  // The host-name database of the selected client.
  std::filesystem::path hostNameDatabase();
  static void rebind(DbConnection& connection, const std::filesystem::path& file);
  // A drill-down's common part: the ranking page's client, month, day and
  // direction positions and its year text.
  void selectDay(int client, int month, int day, int direction, const std::string& year);
  Direction direction() const { return directionOfPosition(adDir.itemIndex); }

  // Runs a page's report on the day file: closes `query`, re-binds
  // `dnsnameCon` to the client's host-name database when the page shows host
  // names, then `connection` to the day file (the binding before the
  // closing where `hostNames` says so), gives the query the statement (over
  // the day file's report sums when it has them), binds the parameters and
  // opens the query.
  void runStatement(DbQuery& query, DbConnection& connection, const std::filesystem::path& dayFile,
                    const ReportStatement& statement, HostNames hostNames, const StatementParameters& parameters = {});

  // The selection bar, with the page's own fields and its Ok button.
  std::string renderSelectionBar(const std::string& pageFields, const std::string& okButton,
                                 PageFieldsAt fieldsAt = PageFieldsAt::AfterDirection, int height = 38) const;
  // Every row of the query from the first, with titles; the current row is
  // where it was afterwards.
  static std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look = {});
  std::string renderTitleBar() const;
  // The line under the selection bar: what the grid shows, and whether the
  // last Ok found no day file or no rows, so that a result kept from an
  // earlier Ok is never taken for the selected day's. With the grid hidden
  // it names only what this page's own last Ok found. With rows on view, it
  // links to the result's CSV download.
  std::string renderStateLine();
  // The item of a sub-report ("WAN 1", an address, "TCP 443"); "" on rankings.
  virtual std::string itemText() const { return ""; }

  TEasyReg RegEdits = systemSettingsKey();

 private:
  std::string pathTextOf(const std::string& fileName);

  std::string selectionText() const;

  std::string title_;
  std::string clientLabel_;
  std::string apppath_;
  // Set when the last Ok found no day file for the selection.
  std::string missingDayFile_;
  bool okRun_ = false;
};

// A ranking page's sub-report bar and grid are shown only while its query
// holds rows: a query at its end and its start (empty, closed, never run)
// hides them.
bool rankingResultShown(const DbQuery& query);

}  // namespace qv
