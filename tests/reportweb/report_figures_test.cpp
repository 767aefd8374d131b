/*
 * Checks two figure helpers. portName names a service from the language file's proto section, but
 * only for TCP, UDP or ICMP in upper case, with padding trimmed from both values. hourlyFigures
 * gives an hour's traffic in units of 1024 and as a mean per second of the hour.
 */
#include "report_figures.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(PortName, OnlyTheThreeProtocolsInUpperCaseGetANameFromTheLanguageFile) {
  testing::TempDir dir;
  // The section is written [PROTO] here while the port pages use [proto], and both resolve. The
  // entry with an empty key is reached only by a null port.
  std::ofstream(dir / "English.lan") << "[caption]\n99999=x\n[PROTO]\n80=HTTP\n53=domain\n=nameless\n";
  const IniFile language(dir / "English.lan");
  const struct {
    DbValue proto, spt;
    const char* name;
  } cases[] = {
      {std::string("TCP"), std::string("80"), "HTTP"},
      {std::string("TCP  "), std::string("80   "), "HTTP"},  // fixed-width columns arrive padded
      {std::string("UDP"), std::string(" 53"), "domain"},
      {std::string("ICMP"), std::string("80"), "HTTP"},
      {std::string("tcp"), std::string("80"), ""},
      {std::string("GRE"), std::string("80"), ""},
      {std::string("47"), std::string("80"), ""},
      {std::string("TCP"), std::string("8080"), ""},
      {std::string("TCP"), DbValue{}, "nameless"},  // a null port reads the empty key
  };
  for (const auto& c : cases) {
    EXPECT_EQ(portName(language, c.proto, c.spt), c.name)
        << valueAsText(c.proto) << "/" << valueAsText(c.spt);
  }
  // A missing language file gives an empty name, not an error.
  EXPECT_EQ(portName(IniFile(dir / "missing.lan"), std::string("TCP"), std::string("80")), "");
}

TEST(HourlyFigures, AreUnitsOf1024AndTheMeanPerSecond) {
  // 7200/1024 = 7.03125 and 7200/3600 = 2.0.
  const HourlyFigures hour = hourlyFigures(std::int64_t{7200}, false);
  EXPECT_DOUBLE_EQ(valueAsFloat(hour.flowk), 7.03125);
  EXPECT_DOUBLE_EQ(valueAsFloat(hour.avageflow), 2.0);
  EXPECT_DOUBLE_EQ(valueAsFloat(hourlyFigures(std::int64_t{36000}, true).avageflow), 10.0);
  // A floating input of 1.5e12 is divided without an integer step.
  EXPECT_DOUBLE_EQ(valueAsFloat(hourlyFigures(1.5e12, true).flowk), 1.5e12 / 1024);

  const HourlyFigures none = hourlyFigures(DbValue{}, false);
  EXPECT_DOUBLE_EQ(valueAsFloat(none.flowk), 0.0);
  EXPECT_DOUBLE_EQ(valueAsFloat(none.avageflow), 0.0);
  // With the flag set, null traffic still gives a zero flowk, but the mean stays null instead of
  // 0.
  const HourlyFigures wanNone = hourlyFigures(DbValue{}, true);
  EXPECT_DOUBLE_EQ(valueAsFloat(wanNone.flowk), 0.0);
  EXPECT_TRUE(isNull(wanNone.avageflow));
}

}  // namespace
}  // namespace qv
