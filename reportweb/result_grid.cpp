#include "result_grid.h"

#include "controls.h"
#include "html.h"

namespace qv {

std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look) {
  const std::string titleStyle = " style=\"background:" + escapeHtml(look.titleBackground) +
                                 ";color:" + escapeHtml(look.titleColour) + "\"";
  std::string html = "<table id=\"IWDBGrid\" class=\"grid\"><thead><tr>";
  for (const GridColumn& column : columns) html += "<th" + titleStyle + ">" + escapeHtml(column.title) + "</th>";
  html += "</tr></thead><tbody>";
  bool currentRowDrawn = false;
  if (query.isOpen() && query.recordCount() > 0) {
    const std::size_t current = query.recNo();
    std::size_t row = 0;
    for (query.first(); !query.eof(); query.next(), ++row) {
      const bool isCurrent = row == current && look.currentRowColour != nullptr;
      currentRowDrawn = currentRowDrawn || isCurrent;
      html += isCurrent ? "<tr class=\"current\" id=\"IWDBGrid-current\" style=\"background:" +
                              escapeHtml(look.currentRowColour) + "\">"
                        : "<tr>";
      for (const GridColumn& column : columns) {
        const DbValue value = query.fieldValue(column.field);
        const std::string text =
            column.traffic ? (isNull(value) ? "" : formatFlow(valueAsFloat(value))) : valueAsText(value);
        html += column.traffic ? "<td class=\"number\">" : "<td>";
        html += column.clickEvent.empty()
                    ? escapeHtml(text)
                    : renderEventButton(column.clickEvent + ":" + valueAsText(value), text, "cell-link");
        html += "</td>";
      }
      html += "</tr>";
    }
    query.moveToRecord(current);
  }
  html += "</tbody></table>";
  if (currentRowDrawn && look.scrollToCurrentRow) {
    html += "<script>document.getElementById('IWDBGrid-current').scrollIntoView({block: 'nearest'});</script>";
  }
  return html;
}

}  // namespace qv
