#include "report_statements.h"

namespace qv {

Direction directionOfPosition(int position) { return position == 0 ? Direction::Download : Direction::Upload; }

const char* dirValue(Direction direction) { return direction == Direction::Download ? "in" : "out"; }

std::vector<std::string> wanRankingLines(Direction direction) {
  return {"Select  sum(mlen) as inflow, wan From logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "'", " group by wan",
          " order by sum(mlen) desc"};
}

std::vector<std::string> wanHourlyLines(Direction direction) {
  return {"Select  sum(mlen) as inflow, rech From logdbtbl",
          std::string(" Where handle ='ACCEPT' and dir ='") + dirValue(direction) + "'", " and wan = :wan",
          " group by rech", " order by rech"};
}

}  // namespace qv
