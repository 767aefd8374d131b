/*
 * Derives report texts and figures from database values: port names from the language file and one
 * hour's traffic figures.
 */
#include "report_figures.h"

#include "trim.h"

namespace qv {
std::string trimmedBlanks(std::string text) {
  // Only spaces are trimmed; tabs and other blanks stay.
  return std::string(trimmedBy(text, [](char c) { return c == ' '; }));
}

std::string portName(const IniFile& language, const DbValue& proto, const DbValue& spt) {
  if (isNull(spt)) return language.readString("proto", "");
  const std::string protocol = trimmedBlanks(valueAsText(proto));
  // Any other protocol, such as "47", has no port name even when the port is set.
  if (protocol != "ICMP" && protocol != "TCP" && protocol != "UDP") return "";
  return language.readString("proto", trimmedBlanks(valueAsText(spt)));
}

HourlyFigures hourlyFigures(const DbValue& sum, bool averageStaysNullWithoutSum) {
  if (isNull(sum)) return {0.0, averageStaysNullWithoutSum ? DbValue{} : DbValue{0.0}};
  const double traffic = valueAsFloat(sum);
  // A sum of 7200 gives flowk 7200/1024 = 7.03125 and avageflow 7200/3600 = 2.
  return {traffic / 1024, traffic / 3600};
}

}  // namespace qv
