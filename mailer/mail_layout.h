#pragma once

#include <string>
#include <vector>

namespace qv {

// A table of a mail, drawn twice: as aligned plain text and as HTML. Cells
// are texts the mail may hold (values already through mailValueText); the
// HTML escapes them.
struct MailTable {
  std::vector<std::string> headings;
  std::vector<bool> rightAligned;  // per column: figures are
  std::vector<std::vector<std::string>> rows;
};

// Columns padded to their widest cell (by characters), two blanks apart,
// each line indented by two blanks and ending in a line break.
std::string textTable(const MailTable& table);
std::string htmlTable(const MailTable& table);

// A whole HTML part: the title as heading, then `body`. Styles are inline;
// nothing is loaded from elsewhere (no image, font or style sheet).
std::string htmlDocument(const std::string& title, const std::string& body);
// A heading and a paragraph of text for an HTML body, escaped; a line break
// of the paragraph stays one.
std::string htmlHeading(const std::string& text);
std::string htmlParagraph(const std::string& text);

}  // namespace qv
