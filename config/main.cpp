// logconfig: the settings window, or its command-line form.
#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "command_line.h"
#include "ufm_configsyslog.h"

namespace {

std::filesystem::path programDirectory(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::absolute(argv0) : self).parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto directory = programDirectory(argv[0]);
  if (qv::isCommandLineForm(arguments)) return qv::runCommandLine(directory, arguments, std::cout, std::cerr);

  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::cerr << "logconfig: no display; on a server use the command-line form (logconfig --help)\n";
    return 1;
  }
  QApplication application(argc, argv);
  qv::TfmConfigsyslog window(directory);
  window.show();
  window.exec();
  return 0;
}
