// logconfig: the settings window, or its command-line form.
#include <QApplication>
#include <cstdlib>
#include <iostream>

#include "command_line.h"
#include "program_path.h"
#include "ufm_configsyslog.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto directory = qv::programFile(argv[0]).parent_path();
  // The command-line form runs before any display check, so it works on a machine without one.
  if (qv::isCommandLineForm(arguments)) return qv::runCommandLine(directory, arguments, std::cout, std::cerr);

  // The check runs before QApplication is built and points to the command-line form instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::cerr << "logconfig: no display; on a server use the command-line form (logconfig --help)\n";
    return 1;
  }
  QApplication application(argc, argv);
  qv::TfmConfigsyslog window(directory);
  window.show();
  // The dialog runs modally, and the exit code is 0 however it is closed.
  window.exec();
  return 0;
}
