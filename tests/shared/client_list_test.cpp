#include "client_list.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

TEST(ClientList, LinesAreEntriesInFileOrderWithNothingTrimmed) {
  testing::TempDir dir;
  const struct {
    std::string text;
    Lines entries;
  } cases[] = {
      {"", {}},
      {"10.1.1.1\r\n", {"10.1.1.1"}},
      {"10.1.1.1\r\n10.1.1.2\r\n192.168.0.9\r\n", {"10.1.1.1", "10.1.1.2", "192.168.0.9"}},
      {"10.1.1.2\n10.1.1.1", {"10.1.1.2", "10.1.1.1"}},
      {"10.1.1.1 \r\n\r\n 10.1.1.1\r\n", {"10.1.1.1 ", "", " 10.1.1.1"}},
      {"10.1.1.1\r\n10.1.1.1\r\n", {"10.1.1.1", "10.1.1.1"}},
  };
  for (const auto& c : cases) {
    std::ofstream(dir / "Clientip.dat", std::ios::binary | std::ios::trunc) << c.text;
    EXPECT_EQ(readClientList(dir / "Clientip.dat"), c.entries) << "file text: " << c.text;
  }
}

TEST(ClientList, AMissingFileIsAnErrorNamingIt) {
  testing::TempDir dir;
  try {
    readClientList(dir / "clientip.dat");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("clientip.dat"), std::string::npos) << error.what();
  }
}

TEST(ClientList, TheFileIsFoundWhateverTheLetterCaseOfItsName) {
  testing::TempDir dir;
  EXPECT_EQ(clientListFile(dir.path()), dir / "Clientip.dat") << "the name the configuration tool writes";
  for (const char* name : {"clientip.dat", "Clientip.dat", "CLIENTIP.DAT"}) {
    std::ofstream(dir / name) << "10.1.1.1\r\n";
    EXPECT_EQ(clientListFile(dir.path()), dir / name);
    std::filesystem::remove(dir / name);
  }
}

}  // namespace
}  // namespace qv
