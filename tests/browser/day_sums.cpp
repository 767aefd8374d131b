// Prints the accepted traffic of a day file per direction and WAN link, one
// "dir wan sum" line each, for the end-to-end test to compare.
// usage: day_sums DAYFILE
#include <iostream>
#include <string>

#include "db/query.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: day_sums DAYFILE\n";
    return 2;
  }
  try {
    qv::DbConnection day(argv[1]);
    qv::DbQuery sums(day);
    sums.addSqlLine("Select dir, wan, sum(mlen) as total from logdbtbl where handle = 'ACCEPT'");
    sums.addSqlLine("group by dir, wan order by dir, wan");
    sums.open();
    for (; !sums.eof(); sums.next()) {
      std::string dir = sums.fieldAsText("dir");
      dir.erase(dir.find_last_not_of(' ') + 1);  // fixed-width text reads back padded
      std::cout << dir << " " << sums.fieldAsText("wan") << " " << sums.fieldAsInteger("total")
                << "\n";
    }
  } catch (const std::exception& error) {
    std::cerr << "day_sums: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
