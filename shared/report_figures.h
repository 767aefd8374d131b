#pragma once

#include "db/db_value.h"
#include "ini_file.h"

namespace qv {

// A text of a fixed-width field without the blanks around it, as protocol
// and port texts are compared.
std::string trimmedBlanks(std::string text);

// The name of a service port from the language file's [proto] section: only
// for the protocols "ICMP", "TCP" and "UDP" (exactly these, blanks around
// them ignored), looked up by the port text without surrounding blanks. A
// null port reads the empty key. "" when there is no name.
std::string portName(const IniFile& language, const DbValue& proto, const DbValue& spt);

// The figures of one hour's sum of traffic: `flowk` in units of 1024 and
// `avageflow` the mean per second over the hour's 3600 seconds.
struct HourlyFigures {
  DbValue flowk;
  DbValue avageflow;
};
// A null sum gives 0 for both, or with `averageStaysNullWithoutSum` 0 and null.
HourlyFigures hourlyFigures(const DbValue& sum, bool averageStaysNullWithoutSum);

}  // namespace qv
