/*
 * Provides the form controls of the pages: a drop-down submitted by position, a text box that cuts
 * its text to a length, event buttons and the pager line. Each control reads its submitted field
 * with applyField and writes its HTML with render, using the same name for the field and the
 * element id.
 */
#include "controls.h"

#include <charconv>

#include "db/text_width.h"
#include "html.h"
#include "local_time.h"

namespace qv {

std::vector<std::string> twoDigitEntries(int last) {
  std::vector<std::string> entries;
  // For example, 12 gives "01" to "12". A `last` below 1 gives no entries.
  for (int value = 1; value <= last; ++value) entries.push_back(twoDigits(value));
  return entries;
}

std::string ComboBox::text() const { return itemIndex >= 0 ? items[static_cast<std::size_t>(itemIndex)] : ""; }

void ComboBox::applyField(const FormFields& fields, const std::string& name) {
  const auto found = fields.find(name);
  // When the field was not submitted, the selection stays as it was.
  if (found == fields.end()) return;
  int index = -1;
  const std::string& value = found->second;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
  // Any text that is not a whole number, such as "2x" or "", clears the selection. select also
  // clears a number outside the items, for example 3 when there are 2 items.
  select(error == std::errc() && end == value.data() + value.size() ? index : -1);
}

std::string ComboBox::render(const std::string& name) const {
  std::string html = "<select name=\"" + escapeHtml(name) + "\" id=\"" + escapeHtml(name) + "\">";
  // When nothing is selected, a blank option is shown with value -1. Submitting it comes back
  // through applyField as no selection.
  if (itemIndex < 0) html += "<option value=\"-1\" selected></option>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    html += "<option value=\"" + std::to_string(i) + "\"" + (static_cast<int>(i) == itemIndex ? " selected" : "") +
            ">" + escapeHtml(items[i]) + "</option>";
  }
  return html + "</select>";
}

void EditBox::applyField(const FormFields& fields, const std::string& name) {
  // The cut uses leadingCharacters with maxLength, so a session never keeps more than the box
  // allows. A field that was not sent leaves the text unchanged.
  if (const auto found = fields.find(name); found != fields.end()) text = leadingCharacters(found->second, maxLength);
}

std::string EditBox::render(const std::string& name, int width) const {
  return "<input type=\"text\" name=\"" + escapeHtml(name) + "\" id=\"" + escapeHtml(name) + "\" value=\"" +
         escapeHtml(text) + "\" maxlength=\"" + std::to_string(maxLength) + "\" style=\"width:" +
         std::to_string(width) + "px\">";
}

std::string renderEventButton(const std::string& event, const std::string& caption, const std::string& cssClass) {
  // Every button submits under the one name "event". The page tells buttons apart by their value.
  return "<button type=\"submit\" name=\"event\" value=\"" + escapeHtml(event) + "\"" +
         (cssClass.empty() ? "" : " class=\"" + escapeHtml(cssClass) + "\"") + ">" + escapeHtml(caption) + "</button>";
}

std::string renderPager(std::size_t page, std::size_t rows, std::size_t rowsPerPage, const std::string& unit) {
  // The page count is rounded up: 250 rows at 100 per page gives (250+99)/100 = 3. With 0 rows
  // there are 0 pages, and no pager is drawn.
  const std::size_t pages = (rows + rowsPerPage - 1) / rowsPerPage;
  if (pages <= 1) return "";
  return "<div class=\"pager\">" + renderEventButton("pagePrior", "上一頁") + "<span id=\"page-state\">第 " +
         std::to_string(page + 1) + " / " + std::to_string(pages) + " 頁，共 " + std::to_string(rows) + " " +
         escapeHtml(unit) + "</span>" + renderEventButton("pageNext", "下一頁") + "</div>";
}

}  // namespace qv
