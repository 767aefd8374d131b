#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ini_file.h"
#include "settings/easy_reg.h"
#include "support/temp_dir.h"

namespace qv::testing {

// A temporary program folder for logconfig (language files and port-flow
// template as the build makes them, no settings file yet), a registry root
// and an existing log root.
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
    std::filesystem::create_directories(logRoot_);
    std::filesystem::create_directories(program_);
    std::filesystem::copy(QV_CONFIG_BUILD_DIR "/language", program_ / "language",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(QV_CONFIG_BUILD_DIR "/peltrane.xxx", program_ / "peltrane.xxx");
  }
  void TearDown() override { unsetenv("QV_REGISTRY_ROOT"); }

  void writeSettings(const std::string& text) { std::ofstream(program_ / "setconfig.ini", std::ios::trunc) << text; }
  // Settings naming the log root, a language and a port, as after an earlier save.
  void writeUsualSettings(const std::string& lan = "English.lan") {
    writeSettings("[varizevazave]\nlogpath=" + logRoot_.string() + "\nudpport=514\nlan=" + lan + "\n");
  }
  std::string setting(const std::string& name) const {
    return IniFile(program_ / "setconfig.ini").readString("varizevazave", name);
  }
  std::string registryValue(const std::string& name) { return registry_.ReadValue(name); }
  std::string fileText(const std::filesystem::path& file) const {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  TempDir dir_;
  std::filesystem::path program_ = dir_ / "program";
  std::filesystem::path logRoot_ = dir_ / "log";
  TEasyReg registry_ = systemSettingsKey();
};

}  // namespace qv::testing
