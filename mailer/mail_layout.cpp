/*
 * Draws mail tables and HTML pieces: textTable pads each column to its widest cell for plain text,
 * htmlTable writes the same cells as a bordered HTML table, and the document, heading and
 * paragraph helpers wrap escaped text in inline styles. Right alignment is looked up per column; a
 * column beyond rightAligned is left-aligned.
 */
#include "mail_layout.h"

#include <algorithm>

#include "db/text_width.h"
#include "html.h"

namespace qv {
namespace {

bool alignedRight(const MailTable& table, std::size_t column) {
  return column < table.rightAligned.size() && table.rightAligned[column];
}

std::string cellTag(const char* tag, const MailTable& table, std::size_t column, const std::string& text) {
  const std::string align = alignedRight(table, column) ? "right" : "left";
  return std::string("<") + tag + " style=\"border:1px solid #bbb;padding:2px 6px;text-align:" + align + "\">" +
         escapeHtml(text) + "</" + tag + ">";
}

}  // namespace

std::string textTable(const MailTable& table) {
  std::vector<std::size_t> widths(table.headings.size(), 0);
  const auto measure = [&](const std::vector<std::string>& cells) {
    // Cells past the number of headings are not measured, and line skips them too, so the text
    // form shows only as many columns as there are headings.
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], textWidth(cells[i]));
  };
  measure(table.headings);
  for (const auto& row : table.rows) measure(row);
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text = " ";
    for (std::size_t i = 0; i < widths.size(); ++i) {
      const std::string cell = i < cells.size() ? cells[i] : "";
      // min guards the unsigned subtraction: width 7 and cell "abc" of width 3 give 4 blanks.
      const std::string padding(widths[i] - std::min(widths[i], textWidth(cell)), ' ');
      text += " " + (alignedRight(table, i) ? padding + cell : cell + padding) + (i + 1 < widths.size() ? " " : "");
    }
    // Drops the trailing blanks of a left-aligned last column or empty cells; the leading blank
    // plus each cell's blank gives the two-blank indent and gap.
    text.erase(text.find_last_not_of(' ') + 1);
    return text + "\n";
  };
  std::string text = line(table.headings);
  for (const auto& row : table.rows) text += line(row);
  return text;
}

std::string htmlTable(const MailTable& table) {
  std::string html = "<table style=\"border-collapse:collapse;margin:4px 0 12px 0\"><tr>";
  for (std::size_t i = 0; i < table.headings.size(); ++i) html += cellTag("th", table, i, table.headings[i]);
  html += "</tr>";
  for (const auto& row : table.rows) {
    html += "<tr>";
    for (std::size_t i = 0; i < row.size(); ++i) html += cellTag("td", table, i, row[i]);
    html += "</tr>";
  }
  return html + "</table>";
}

std::string htmlDocument(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
         "</title></head><body style=\"font-family:Arial,sans-serif;font-size:13px\"><h1 style=\"font-size:16px\">" +
         escapeHtml(title) + "</h1>" + body + "</body></html>";
}

std::string htmlHeading(const std::string& text) {
  return "<h2 style=\"font-size:14px;margin:14px 0 4px 0\">" + escapeHtml(text) + "</h2>";
}

std::string htmlParagraph(const std::string& text) {
  std::string html = escapeHtml(text);
  // Escapes first, then turns each line break into <br>; the search resumes at the inserted tag,
  // which holds no line break.
  for (std::size_t at = html.find('\n'); at != std::string::npos; at = html.find('\n', at)) html.replace(at, 1, "<br>");
  return "<p>" + html + "</p>";
}

}  // namespace qv
