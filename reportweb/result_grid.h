#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/query.h"

namespace qv {

// A column of a result grid: the field it shows, its title, how it shows
// its values, and the event a click on its cells sends with the row's value
// of the field (empty: no link), or of `clickField` where that is set.
struct GridColumn {
  enum class Kind {
    Text,
    Traffic,          // right-aligned, "#,##0.00"
    ReadableTraffic,  // right-aligned, "1.5 MB" (units of 1024)
    Chart,            // markup the page drew itself (a chart), never a text of the files; not in a CSV file
  };
  GridColumn(std::string field, std::string title, bool traffic = false, std::string clickEvent = "",
             std::string clickField = "")
      : GridColumn(std::move(field), std::move(title), traffic ? Kind::Traffic : Kind::Text, std::move(clickEvent),
                   std::move(clickField)) {}
  GridColumn(std::string field, std::string title, Kind kind, std::string clickEvent = "", std::string clickField = "")
      : field(std::move(field)),
        title(std::move(title)),
        kind(kind),
        clickEvent(std::move(clickEvent)),
        clickField(std::move(clickField)) {}

  std::string field;
  std::string title;
  Kind kind;
  std::string clickEvent;
  std::string clickField;
};

// How a grid marks its titles and its current row.
struct GridLook {
  const char* titleBackground = "cornflowerblue";
  const char* titleColour = "black";
  const char* currentRowColour = nullptr;  // nullptr: the current row is not marked
  bool scrollToCurrentRow = false;
  // Rows that ResultRows::marked names (a silent firewall).
  const char* markedRowColour = "mistyrose";
};
// Titles in white on the colour of the menu frame, as some port pages have them.
inline constexpr GridLook kFrameColouredTitles{"rgb(42, 89, 160)", "white"};

// The rows a grid or a CSV file shows, each value by its field's name.
class ResultRows {
 public:
  virtual ~ResultRows() = default;
  virtual std::size_t rowCount() = 0;
  virtual DbValue value(std::size_t row, const std::string& field) = 0;
  // Whether a row is marked (drawn in the look's marked colour).
  virtual bool marked(std::size_t /*row*/) { return false; }
};

// A query's rows as they are read (calculated fields included); the query's
// current row is where it was when this is destroyed.
class QueryRows : public ResultRows {
 public:
  explicit QueryRows(DbQuery& query) : query_(query), current_(query.recNo()) {}
  ~QueryRows() override;
  QueryRows(const QueryRows&) = delete;
  QueryRows& operator=(const QueryRows&) = delete;
  std::size_t rowCount() override { return query_.isOpen() ? query_.recordCount() : 0; }
  DbValue value(std::size_t row, const std::string& field) override;

 private:
  DbQuery& query_;
  std::size_t current_;
};

// Rows held as values, one row a vector in the order of `fields`.
class TableRows : public ResultRows {
 public:
  explicit TableRows(std::vector<std::string> fields) : fields_(std::move(fields)) {}
  void add(std::vector<DbValue> row, bool marked = false) {
    rows_.push_back(std::move(row));
    marks_.push_back(marked);
  }
  std::size_t rowCount() override { return rows_.size(); }
  DbValue value(std::size_t row, const std::string& field) override;
  bool marked(std::size_t row) override { return marks_[row]; }

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<DbValue>> rows_;
  std::vector<bool> marks_;
};

// The grid `IWDBGrid` (or another `id` where a page has two): every row from
// the first, with titles; `currentRow` is drawn as the look says.
std::string renderGrid(ResultRows& rows, const std::vector<GridColumn>& columns, const GridLook& look,
                       std::optional<std::size_t> currentRow = std::nullopt, std::string_view id = "IWDBGrid");
// The grid of a query; its current row is where it was afterwards.
std::string renderGrid(DbQuery& query, const std::vector<GridColumn>& columns, const GridLook& look);

}  // namespace qv
