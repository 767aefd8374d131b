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
  std::string field;
  std::string title;
  bool traffic = false;
  std::string clickEvent;
};

// What every report page shares: the selection bar (client, date, direction),
// its defaults at creation, the day-file path read at each Ok, re-binding a
// connection to a file, and drawing the result grid.
class ReportPage : public WebPage {
 public:
  void applyFields(const FormFields& fields) override;
  std::string title() const override { return title_; }

  ComboBox adClinetip, adMonth, adDay, adDir;
  EditBox adYear;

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
  Direction direction() const { return directionOfPosition(adDir.itemIndex); }
  static void setLines(DbQuery& query, const std::vector<std::string>& lines);

  // The selection bar, with the page's own fields and its Ok button.
  std::string renderSelectionBar(const std::string& pageFields, const std::string& okButton) const;
  // Every row of the query from the first, with titles; the current row (in
  // `currentRowColour` when given) is where it was afterwards.
  static std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns,
                                const std::string& currentRowColour = "");
  std::string renderTitleBar() const;

  TEasyReg RegEdits = systemSettingsKey();

 private:
  std::string pathTextOf(const std::string& fileName);

  std::string title_;
  std::string clientLabel_;
  std::string apppath_;
};

// A ranking page's sub-report bar and grid are shown only while its query
// holds rows: a query at its end and its start (empty, closed, never run)
// hides them.
bool rankingResultShown(const DbQuery& query);

}  // namespace qv
