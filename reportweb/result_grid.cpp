/*
 * Draws a report's result as an HTML table from any ResultRows source: an open DbQuery read
 * through QueryRows, or values held in TableRows. Every cell is read by row index and field name,
 * formatted by its column's kind, escaped unless it is chart markup, and optionally wrapped in an
 * event button. The query overload notes the query's current record so the grid can highlight it,
 * and QueryRows puts the cursor back afterwards.
 */
#include "result_grid.h"

#include <algorithm>

#include "controls.h"
#include "html.h"
#include "traffic_chart.h"

namespace qv {

QueryRows::~QueryRows() {
  // Restores the record that was current at construction, since value() moves the cursor; a closed
  // or empty query has nothing to move to.
  if (query_.isOpen() && query_.recordCount() > 0) query_.moveToRecord(current_);
}

DbValue QueryRows::value(std::size_t row, const std::string& field) {
  // Moves only when needed, so reading several fields of one row costs one positioning.
  if (query_.recNo() != row || query_.eof()) query_.moveToRecord(row);
  return query_.fieldValue(field);
}

DbValue TableRows::value(std::size_t row, const std::string& field) {
  const auto column = std::find(fields_.begin(), fields_.end(), field);
  // An unknown field gives a default DbValue instead of throwing.
  if (column == fields_.end()) return {};
  return rows_[row][static_cast<std::size_t>(column - fields_.begin())];
}

std::string renderGrid(ResultRows& rows, const std::vector<GridColumn>& columns, const GridLook& look,
                       std::optional<std::size_t> currentRow, std::string_view id) {
  const std::string titleStyle = " style=\"background:" + escapeHtml(look.titleBackground) +
                                 ";color:" + escapeHtml(look.titleColour) + "\"";
  std::string html = "<table id=\"" + escapeHtml(id) + "\" class=\"grid\"><thead><tr>";
  for (const GridColumn& column : columns) html += "<th" + titleStyle + ">" + escapeHtml(column.title) + "</th>";
  html += "</tr></thead><tbody>";
  bool currentRowDrawn = false;
  for (std::size_t row = 0, count = rows.rowCount(); row < count; ++row) {
    // A nullopt currentRow never equals a row, and without a current-row colour no row is singled
    // out; the current row takes precedence over the marked colour.
    const bool isCurrent = row == currentRow && look.currentRowColour != nullptr;
    currentRowDrawn = currentRowDrawn || isCurrent;
    if (isCurrent) {
      html += "<tr class=\"current\" id=\"" + escapeHtml(id) + "-current\" style=\"background:" +
              escapeHtml(look.currentRowColour) + "\">";
    } else if (rows.marked(row)) {
      html += "<tr class=\"marked\" style=\"background:" + escapeHtml(look.markedRowColour) + "\">";
    } else {
      html += "<tr>";
    }
    for (const GridColumn& column : columns) {
      const DbValue value = rows.value(row, column.field);
      std::string text;
      switch (column.kind) {
        case GridColumn::Kind::Text:
        // Chart markup is inserted unescaped below; every other kind goes through escapeHtml.
        case GridColumn::Kind::Chart: text = valueAsText(value); break;
        // A null traffic value shows as an empty cell rather than 0.00.
        case GridColumn::Kind::Traffic: text = isNull(value) ? "" : formatFlow(valueAsFloat(value)); break;
        case GridColumn::Kind::ReadableTraffic: text = isNull(value) ? "" : readableTraffic(valueAsFloat(value)); break;
      }
      const bool number = column.kind == GridColumn::Kind::Traffic || column.kind == GridColumn::Kind::ReadableTraffic;
      html += number ? "<td class=\"number\">" : "<td>";
      if (column.kind == GridColumn::Kind::Chart) {
        html += text;
      } else if (column.clickEvent.empty()) {
        html += escapeHtml(text);
      } else {
        const DbValue argument = column.clickField.empty() ? value : rows.value(row, column.clickField);
        html += renderEventButton(column.clickEvent + ":" + valueAsText(argument), text, "cell-link");
      }
      html += "</td>";
    }
    html += "</tr>";
  }
  html += "</tbody></table>";
  // The scroll script is added only when a current row was actually drawn, so it never looks up an
  // id that is not on the page.
  if (currentRowDrawn && look.scrollToCurrentRow) {
    html += "<script>document.getElementById('" + escapeHtml(id) +
            "-current').scrollIntoView({block: 'nearest'});</script>";
  }
  return html;
}

std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look) {
  // Read before QueryRows exists; QueryRows remembers the same record and restores it when it goes
  // out of scope at the end of this function.
  const std::optional<std::size_t> current =
      query.isOpen() && query.recordCount() > 0 ? std::optional<std::size_t>(query.recNo()) : std::nullopt;
  QueryRows rows(query);
  return renderGrid(rows, columns, look, current);
}

}  // namespace qv
