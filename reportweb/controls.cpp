#include "controls.h"

#include <charconv>

#include "db/text_width.h"
#include "html.h"

namespace qv {

std::string ComboBox::text() const { return itemIndex >= 0 ? items[static_cast<std::size_t>(itemIndex)] : ""; }

void ComboBox::applyField(const FormFields& fields, const std::string& name) {
  const auto found = fields.find(name);
  if (found == fields.end()) return;
  int index = -1;
  const std::string& value = found->second;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
  select(error == std::errc() && end == value.data() + value.size() ? index : -1);
}

std::string ComboBox::render(const std::string& name) const {
  std::string html = "<select name=\"" + escapeHtml(name) + "\" id=\"" + escapeHtml(name) + "\">";
  if (itemIndex < 0) html += "<option value=\"-1\" selected></option>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    html += "<option value=\"" + std::to_string(i) + "\"" + (static_cast<int>(i) == itemIndex ? " selected" : "") +
            ">" + escapeHtml(items[i]) + "</option>";
  }
  return html + "</select>";
}

void EditBox::applyField(const FormFields& fields, const std::string& name) {
  if (const auto found = fields.find(name); found != fields.end()) text = leadingCharacters(found->second, maxLength);
}

std::string EditBox::render(const std::string& name, int width) const {
  return "<input type=\"text\" name=\"" + escapeHtml(name) + "\" id=\"" + escapeHtml(name) + "\" value=\"" +
         escapeHtml(text) + "\" maxlength=\"" + std::to_string(maxLength) + "\" style=\"width:" +
         std::to_string(width) + "px\">";
}

std::string renderEventButton(const std::string& event, const std::string& caption, const std::string& cssClass) {
  return "<button type=\"submit\" name=\"event\" value=\"" + escapeHtml(event) + "\"" +
         (cssClass.empty() ? "" : " class=\"" + escapeHtml(cssClass) + "\"") + ">" + escapeHtml(caption) + "</button>";
}

}  // namespace qv
