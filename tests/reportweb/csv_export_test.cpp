// CSV fields of the report downloads: quoting, formulas kept as text, names.
#include <gtest/gtest.h>

#include "csv_export.h"

namespace qv {
namespace {

// Each case gives a cell's text and the field it must become in the download.
TEST(CsvExport, FieldsAreQuotedWhereNeededAndNeverReadAsFormulas) {
  // Commas, quotes and line breaks force quoting, with inner quotes doubled. A leading =, +, -, @
  // or tab gets a ' in front, inside quotes, so the cell reads as text. Other text, Chinese
  // included, passes unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"192.168.1.5", "192.168.1.5"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-2", "\"'-2\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"電腦名稱", "電腦名稱"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csvField(text), field) << text;
  EXPECT_EQ(csvFileName("TiwUserbillborad", "127.0.0.1", "20040705"), "TiwUserbillborad_127.0.0.1_20040705.csv");
  // Slashes, spaces, quotes and line breaks in each part become an underscore and dots stay: "../a
  // \"b\"" gives ".._a__b_", then the joining underscore, then "2004_07".
  EXPECT_EQ(csvFileName("TIWportBillboard", "../a \"b\"", "2004\n07"), "TIWportBillboard_.._a__b__2004_07.csv");
}

}  // namespace
}  // namespace qv
