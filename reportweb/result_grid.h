#pragma once

#include <string>
#include <vector>

#include "db/query.h"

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

// The grid `IWDBGrid`: every row of the query from the first, with titles;
// the current row is where it was afterwards.
std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look);

}  // namespace qv
