#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// The system's statements are written for an Access-format engine. SQLite runs
// them with the same meaning once two things are rewritten:
//  - "Select [distinct] top N ..." becomes "Select [distinct] ... LIMIT N";
//  - in CREATE TABLE, a fixed-width "char(n)" column keeps its declared type
//    (so readers can pad to n) and gains COLLATE RTRIM, which makes trailing
//    blanks insignificant in comparisons, grouping, ordering and the index, and
//    a CHECK that rejects texts wider than n (characters of UTF-8, bytes of
//    other text: see textWidth); an "integer" column gains a
//    CHECK that rejects anything that is not a whole number. Constraints
//    written after a column's type ("char(39) check(...)") stay as written;
//    a char(n) column with a CHECK of its own gets no width check, so its own
//    must hold the width.
// Every other statement is returned unchanged.
std::string translateStatement(std::string_view statement);

// Width n of a column declared "char(n)" (any letter case, blanks allowed),
// or 0 for any other declared type, including none.
std::size_t fixedTextWidth(std::string_view declaredType);

}  // namespace qv
