#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "web_page.h"

namespace qv {

// A drop-down list without values of its own: its text is the selected
// entry's, or "" when none is selected. Submitted as the entry's position.
struct ComboBox {
  std::vector<std::string> items;
  int itemIndex = -1;

  std::string text() const;
  void select(int index) { itemIndex = index >= 0 && index < static_cast<int>(items.size()) ? index : -1; }
  void applyField(const FormFields& fields, const std::string& name);
  std::string render(const std::string& name) const;
};

// The entries "01" to `last` of a month or day list.
std::vector<std::string> twoDigitEntries(int last);

// A one-line text box that holds at most `maxLength` characters: what the
// page can use of it (a year of the day file's name, a value of a column of
// that width). A longer submitted text is cut, as the browser cuts what is
// typed or pasted into the box, so a session never keeps more.
struct EditBox {
  explicit EditBox(std::size_t maxLength) : maxLength(maxLength) {}

  std::string text;
  std::size_t maxLength;

  void applyField(const FormFields& fields, const std::string& name);
  std::string render(const std::string& name, int width) const;
};

// The line under a paged grid: 上一頁, "第 n / m 頁，共 k <unit>", 下一頁
// (events pagePrior and pageNext); "" when everything fits one page.
std::string renderPager(std::size_t page, std::size_t rows, std::size_t rowsPerPage, const std::string& unit);

// A submit button that sends `event` (and an argument after a ':').
std::string renderEventButton(const std::string& event, const std::string& caption, const std::string& cssClass = "");

}  // namespace qv
